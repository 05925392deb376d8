#include "transfer/DestinatariFile.hpp"

#include "peer/AutorizzazioniControllo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanto::DestinatariFile {
namespace {

constexpr std::size_t lunghezzaChiave = 32;

// The key an entry pins, in hex; none for an entry of another shape.
std::optional<std::string> chiaveDi(const DefaultsValue& valore) {
    const auto* voce = std::get_if<DefaultsDictionary>(&valore);
    if (!voce) return std::nullopt;
    const auto campo = voce->find("chiave");
    const auto* testo = campo == voce->end() ? nullptr : std::get_if<std::string>(&campo->second);
    if (!testo || testo->size() != 2 * lunghezzaChiave ||
        testo->find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return *testo;
}

// An entry's "quando", seconds since the epoch; the epoch itself without one.
std::chrono::system_clock::time_point momentoDi(const DefaultsDictionary& voce) {
    const auto campo = voce.find("quando");
    double secondi = 0;
    if (campo != voce.end()) {
        if (const auto* reale = std::get_if<double>(&campo->second)) secondi = *reale;
        if (const auto* intero = std::get_if<std::int64_t>(&campo->second)) secondi = static_cast<double>(*intero);
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(secondi)));
}

DefaultsDictionary voci() {
    return DepositoControllo::dizionario(chiaveDeposito);
}

// Rewrites the record, the entries that pin nothing left out.
void aggiorna(const std::function<bool(DefaultsDictionary&)>& modifica) {
    DepositoControllo::aggiornaDizionario(chiaveDeposito, [&](DefaultsDictionary& tutte) {
        const bool storte = std::erase_if(tutte, [](const auto& voce) { return !chiaveDi(voce.second); }) > 0;
        return modifica(tutte) || storte;
    });
}

} // namespace

bool ammette(std::string_view servizio, Byte chiave) {
    const auto tutte = voci();
    const auto voce = tutte.find(servizio);
    if (voce == tutte.end()) return true;
    const auto fissata = chiaveDi(voce->second);
    return !fissata || *fissata == AutorizzazioniControllo::esadecimale(chiave);
}

bool conosciuta(Byte chiave) {
    if (chiave.size() != lunghezzaChiave) return false;
    const std::string esadecimale = AutorizzazioniControllo::esadecimale(chiave);
    const auto tutte = voci();
    return std::any_of(tutte.begin(), tutte.end(),
                       [&](const auto& voce) { return chiaveDi(voce.second) == esadecimale; });
}

void ricorda(std::string_view servizio, Byte chiave, std::string_view nome) {
    if (chiave.size() != lunghezzaChiave || servizio.empty()) return;
    const std::string esadecimale = AutorizzazioniControllo::esadecimale(chiave);
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    aggiorna([&](DefaultsDictionary& tutte) {
        const auto gia = tutte.find(servizio);
        if (gia != tutte.end() && chiaveDi(gia->second) != esadecimale) return false;
        tutte[std::string(servizio)] = DefaultsDictionary{
            {"chiave", esadecimale},
            {"nome", std::string(nome)},
            {"quando", adesso.count()},
        };
        return true;
    });
}

void dimentica(Byte chiave) {
    dimentica(AutorizzazioniControllo::esadecimale(chiave));
}

void dimentica(std::string_view chiaveEsadecimale) {
    aggiorna([&](DefaultsDictionary& tutte) {
        return std::erase_if(tutte, [&](const auto& voce) { return chiaveDi(voce.second) == chiaveEsadecimale; }) >
               0;
    });
}

void dimenticaTutte() {
    aggiorna([](DefaultsDictionary& tutte) {
        const bool cerano = !tutte.empty();
        tutte.clear();
        return cerano;
    });
}

std::vector<Fissata> fissate() {
    std::vector<Fissata> elenco;
    for (const auto& [servizio, valore] : voci()) {
        const auto chiave = chiaveDi(valore);
        if (!chiave) continue;
        const auto& voce = std::get<DefaultsDictionary>(valore);
        const auto nome = voce.find("nome");
        const auto* testo = nome == voce.end() ? nullptr : std::get_if<std::string>(&nome->second);
        Fissata f{*chiave, testo ? *testo : servizio, momentoDi(voce)};
        const auto gia = std::ranges::find(elenco, *chiave, &Fissata::chiave);
        if (gia == elenco.end())
            elenco.push_back(std::move(f));
        else if (f.quando > gia->quando)
            *gia = std::move(f);
    }
    std::ranges::stable_sort(elenco, std::ranges::greater{}, &Fissata::quando);
    return elenco;
}

} // namespace orvanto::DestinatariFile
