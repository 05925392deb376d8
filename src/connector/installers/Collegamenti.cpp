#include "connector/installers/Collegamenti.hpp"

#include "connector/CanaleLocale.hpp"
#include "connector/installers/ScritturaAtomica.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace orvanto {

namespace fs = std::filesystem;

fs::path Collegamenti::percorsoAttrezzo() { return CanaleLocale::programmaAtteso(); }

Collegamenti::Esito Collegamenti::scriviConCopia(std::string_view nuovo, const fs::path& file,
                                                 std::optional<std::string_view> precedente) {
    const auto scrittura = [](std::string testo) { return Guasto{Guasto::Caso::scrittura, std::move(testo)}; };
    if (auto errore = ScritturaAtomica::creaCartelle(file.parent_path())) return scrittura(*errore);
    // Past a link, so that a configuration kept elsewhere is rewritten where
    // it lies and the link stays.
    std::error_code irrisolto;
    fs::path destinazione = fs::weakly_canonical(file, irrisolto);
    if (irrisolto) destinazione = file;
    struct stat info{};
    const mode_t modo = ::stat(destinazione.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    if (precedente) {
        fs::path copia = file;
        copia += "." + std::string(estensioneCopia);
        if (auto errore = ScritturaAtomica::scrivi(copia, *precedente, modo)) return scrittura(*errore);
    }
    if (auto errore = ScritturaAtomica::scrivi(destinazione, nuovo, modo)) return scrittura(*errore);
    return std::nullopt;
}

std::string Collegamenti::configurazioneJSON(const fs::path& attrezzo) {
    // nlohmann's object keeps its keys sorted.
    nlohmann::json voce = {{"command", attrezzo.string()}, {"args", nlohmann::json::array()}};
    nlohmann::json radice = {{"mcpServers", {{std::string(nomeServer), voce}}}};
    try {
        return radice.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

} // namespace orvanto
