#include "screen/AutorizzazioniSchermo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "screen/ChiamatiSchermo.hpp"

#include <algorithm>

namespace orvanto::AutorizzazioniSchermo {
namespace {

constexpr std::size_t lunghezzaChiave = 32;

void tieniBuone(DefaultsDictionary& voci) {
    std::erase_if(voci, [](const auto& voce) {
        if (std::holds_alternative<DefaultsDictionary>(voce.second)) return false;
        DepositoControllo::segnalaStorta("Schermo", chiaveDeposito, voce.first);
        return true;
    });
}

DefaultsDictionary leggi() {
    auto voci = DepositoControllo::dizionario(chiaveDeposito);
    tieniBuone(voci);
    return voci;
}

// Writes back what was readable, changed, and tells the screen window.
void aggiorna(const std::function<void(DefaultsDictionary&)>& modifica) {
    DepositoControllo::aggiornaDizionario(chiaveDeposito, [&](DefaultsDictionary& voci) {
        tieniBuone(voci);
        modifica(voci);
        return true;
    });
    NotificationCenter::defaultCenter().post(cambiate);
}

bool rifiutatoIn(const DefaultsDictionary& voce) {
    const auto campo = voce.find("rifiutato");
    if (campo == voce.end()) return false;
    const auto* si = std::get_if<bool>(&campo->second);
    return si && *si;
}

// The entry of this very key, when memory is on.
std::optional<DefaultsDictionary> vocePer(Byte chiave) {
    if (senzaMemoria || chiave.size() != lunghezzaChiave) return std::nullopt;
    auto voci = leggi();
    const auto trovata = voci.find(AutorizzazioniControllo::esadecimale(chiave));
    if (trovata == voci.end()) return std::nullopt;
    auto& voce = std::get<DefaultsDictionary>(trovata->second);
    if (AutorizzazioniControllo::voceCorrisponde(voce, chiave) != true) return std::nullopt;
    return std::move(voce);
}

void ricorda(Byte chiave, std::string_view nome, bool rifiutato) {
    if (senzaMemoria || chiave.size() != lunghezzaChiave) return;
    const std::string id = AutorizzazioniControllo::esadecimale(chiave);
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    DefaultsDictionary voce{{"nome", std::string(nome)}, {"quando", adesso.count()}, {"chiave", id}};
    if (rifiutato) voce.emplace("rifiutato", true);
    aggiorna([&](DefaultsDictionary& voci) { voci[id] = std::move(voce); });
}

std::optional<std::chrono::system_clock::time_point> quandoIn(const DefaultsDictionary& voce) {
    const auto campo = voce.find("quando");
    if (campo == voce.end()) return std::nullopt;
    double secondi = 0;
    if (const auto* reale = std::get_if<double>(&campo->second))
        secondi = *reale;
    else if (const auto* intero = std::get_if<std::int64_t>(&campo->second))
        secondi = static_cast<double>(*intero);
    else
        return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(secondi)));
}

} // namespace

std::vector<Voce> elenco() {
    std::vector<Voce> righe;
    for (const auto& [id, valore] : leggi()) {
        const auto& voce = std::get<DefaultsDictionary>(valore);
        const auto nome = voce.find("nome");
        const auto* testo = nome == voce.end() ? nullptr : std::get_if<std::string>(&nome->second);
        if (!testo) continue;
        righe.push_back({id, id.substr(0, 8), *testo, quandoIn(voce), rifiutatoIn(voce)});
    }
    std::stable_sort(righe.begin(), righe.end(),
                     [](const Voce& a, const Voce& b) { return a.quando > b.quando; });
    return righe;
}

bool consentito(Byte chiave) {
    const auto voce = vocePer(chiave);
    return voce && !rifiutatoIn(*voce);
}

bool bloccato(Byte chiave) {
    const auto voce = vocePer(chiave);
    return voce && rifiutatoIn(*voce);
}

void ricordaConsenso(Byte chiave, std::string_view nome) {
    ricorda(chiave, nome, false);
}

void ricordaBlocco(Byte chiave, std::string_view nome) {
    ricorda(chiave, nome, true);
}

void dimentica(std::string_view id) {
    aggiorna([&](DefaultsDictionary& voci) {
        if (const auto trovata = voci.find(id); trovata != voci.end()) voci.erase(trovata);
    });
}

void dimenticaTutte() {
    aggiorna([](DefaultsDictionary& voci) { voci.clear(); });
    ChiamatiSchermo::dimenticaTutte();
}

} // namespace orvanto::AutorizzazioniSchermo
