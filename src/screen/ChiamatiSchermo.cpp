#include "screen/ChiamatiSchermo.hpp"

#include "peer/AutorizzazioniControllo.hpp"

#include <chrono>
#include <functional>

namespace orvanto::ChiamatiSchermo {
namespace {

constexpr std::size_t lunghezzaChiave = 32;

std::optional<std::string> chiaveDi(const DefaultsValue& valore) {
    const auto* voce = std::get_if<DefaultsDictionary>(&valore);
    if (!voce) return std::nullopt;
    const auto chiave = voce->find("chiave");
    if (chiave == voce->end()) return std::nullopt;
    const auto* testo = std::get_if<std::string>(&chiave->second);
    if (!testo) return std::nullopt;
    return *testo;
}

void aggiorna(const std::function<bool(DefaultsDictionary&)>& modifica) {
    DepositoControllo::aggiornaDizionario(chiaveDeposito, modifica);
}

} // namespace

std::optional<std::string> chiavePer(std::string_view id) {
    const auto voci = DepositoControllo::dizionario(chiaveDeposito);
    const auto voce = voci.find(id);
    if (voce == voci.end()) return std::nullopt;
    return chiaveDi(voce->second);
}

bool ammette(std::string_view id, Byte chiave) {
    const auto fissata = chiavePer(id);
    return !fissata || *fissata == AutorizzazioniControllo::esadecimale(chiave);
}

void ricorda(std::string_view id, Byte chiave, std::string_view servizio, std::string_view nome) {
    if (chiave.size() != lunghezzaChiave || id.empty()) return;
    const std::string esadecimale = AutorizzazioniControllo::esadecimale(chiave);
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    aggiorna([&](DefaultsDictionary& voci) {
        const auto gia = voci.find(id);
        // An entry of another shape pins nothing and is replaced.
        if (gia != voci.end()) {
            const auto fissata = chiaveDi(gia->second);
            if (fissata && *fissata != esadecimale) return false;
        }
        voci[std::string(id)] = DefaultsDictionary{
            {"chiave", esadecimale},
            {"servizio", std::string(servizio)},
            {"nome", std::string(nome)},
            {"quando", adesso.count()},
        };
        return true;
    });
}

void dimentica(Byte chiave) {
    const std::string esadecimale = AutorizzazioniControllo::esadecimale(chiave);
    aggiorna([&](DefaultsDictionary& voci) {
        return std::erase_if(voci, [&](const auto& voce) { return chiaveDi(voce.second) == esadecimale; }) >
               0;
    });
}

void dimenticaTutte() {
    aggiorna([](DefaultsDictionary& voci) {
        voci.clear();
        return true;
    });
}

} // namespace orvanto::ChiamatiSchermo
