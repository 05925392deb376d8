#include "edition/TindroExporter.hpp"

#include "edition/Chiavette.hpp"
#include "foundation/AppEdition.hpp"
#include "platform/log/Log.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/session/BusConnection.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvanto {
namespace {

std::optional<std::filesystem::path> pacchettoInstallato() {
    const auto cartella = Resources::root() / TindroExporter::nomeCartella;
    std::error_code e;
    const bool intero = std::filesystem::is_regular_file(cartella / "bin" / "orvanto", e) &&
                        AppEdition::detect(cartella / "share" / "orvanto") == AppEdition::tindro;
    if (!intero) return std::nullopt;
    return cartella;
}

std::vector<TindroExporter::Chiavetta> chiavetteMontate() {
    std::vector<TindroExporter::Chiavetta> elenco;
    for (auto& c : Chiavette(BusConnection::system()).elenca())
        elenco.push_back({std::move(c.puntoDiMontaggio), std::move(c.nome), c.spazioLibero});
    return elenco;
}

} // namespace

std::function<std::optional<std::filesystem::path>()> TindroExporter::trovaPacchetto = pacchettoInstallato;
std::function<std::vector<TindroExporter::Chiavetta>()> TindroExporter::elencaChiavette = chiavetteMontate;

std::int64_t TindroExporter::dimensione(const std::filesystem::path& cartella) {
    std::int64_t totale = 0;
    std::error_code e;
    for (std::filesystem::recursive_directory_iterator voce(cartella, e), fine; !e && voce != fine;
         voce.increment(e)) {
        struct stat stato {};
        if (::lstat(voce->path().c_str(), &stato) == 0 && !S_ISDIR(stato.st_mode)) totale += stato.st_size;
    }
    return totale;
}

std::optional<TindroExporter::Errore> TindroExporter::copiaSu(const std::filesystem::path& pacchetto,
                                                              const Chiavetta& chiavetta,
                                                              std::stop_token fermo,
                                                              const Scrittura& scrittura) {
    const auto finale = chiavetta.url / nomeCartella;
    const std::string proprio = std::to_string(::getpid());
    // Hidden, so that the file manager shows no half copy while it grows.
    const auto parziale = chiavetta.url / ("." + std::string(nomeCartella) + "." + proprio + ".parziale");
    const auto vecchia = chiavetta.url / ("." + std::string(nomeCartella) + "." + proprio + ".vecchia");
    const auto fallita = [&](Errore errore) {
        rimuoviCartella(parziale);
        Log::line("Tindro", "Copia sulla chiavetta non riuscita: " + errore.descrizione);
        return errore;
    };
    rimuoviCartella(parziale);
    if (auto errore = copiaCartella(pacchetto, parziale, 0755, std::move(fermo), scrittura))
        return fallita(std::move(*errore));
    std::optional<Errore> esito;
    std::error_code e;
    const bool cera = std::filesystem::exists(std::filesystem::symlink_status(finale, e));
    if (cera && ::rename(finale.c_str(), vecchia.c_str()) != 0) {
        esito = erroreCopia(errno, finale);
    } else if (::rename(parziale.c_str(), finale.c_str()) != 0) {
        esito = erroreCopia(errno, finale);
        if (cera) ::rename(vecchia.c_str(), finale.c_str());
    }
    if (esito) return fallita(std::move(*esito));
    rimuoviCartella(vecchia);
    return std::nullopt;
}

void TindroExporter::preparaChiavetta() {
    if (flussi.preparaChiavetta) flussi.preparaChiavetta();
}

void TindroExporter::esportaInAirDrop() {
    if (flussi.esportaInAirDrop) flussi.esportaInAirDrop();
}

} // namespace orvanto
