#include "transfer/DestinatariFile.hpp"

#include "peer/AutorizzazioniControllo.hpp"

#include <algorithm>
#include <chrono>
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
    const std::string esadecimale = AutorizzazioniControllo::esadecimale(chiave);
    aggiorna([&](DefaultsDictionary& tutte) {
        return std::erase_if(tutte, [&](const auto& voce) { return chiaveDi(voce.second) == esadecimale; }) >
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

} // namespace orvanto::DestinatariFile
