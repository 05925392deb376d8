#include "peer/ChiamatiControllo.hpp"

#include "peer/AutorizzazioniControllo.hpp"

#include <chrono>

namespace orvanto::ChiamatiControllo {
namespace {

constexpr std::size_t lunghezzaChiave = 32;

DefaultsDictionary deposito() {
    return DepositoControllo::dizionario(chiaveDeposito);
}

void salva(DefaultsDictionary voci) {
    DepositoControllo::salvaDizionario(chiaveDeposito, std::move(voci));
}

bool servizioDi(const DefaultsValue& valore, std::string_view servizio) {
    const auto* voce = std::get_if<DefaultsDictionary>(&valore);
    if (!voce) return false;
    const auto trovato = voce->find("servizio");
    if (trovato == voce->end()) return false;
    const auto* testo = std::get_if<std::string>(&trovato->second);
    return testo && *testo == servizio;
}

} // namespace

bool ammette(std::string_view servizio, Byte chiave) {
    const std::string id = AutorizzazioniControllo::esadecimale(chiave);
    for (const auto& [chiaveVoce, valore] : deposito())
        if (servizioDi(valore, servizio) && chiaveVoce != id) return false;
    return true;
}

void ricorda(Byte chiave, std::string_view servizio, std::string_view nome,
             const std::vector<std::string>& indirizzi) {
    if (chiave.size() != lunghezzaChiave || servizio.empty()) return;
    DefaultsDictionary voci = deposito();
    const std::string id = AutorizzazioniControllo::esadecimale(chiave);
    DefaultsList elenco(indirizzi.begin(), indirizzi.end());
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    voci[id] = DefaultsDictionary{
        {"servizio", std::string(servizio)},
        {"nome", std::string(nome)},
        {"indirizzi", std::move(elenco)},
        {"quando", adesso.count()},
        {"chiave", id},
    };
    salva(std::move(voci));
}

void dimentica(std::string_view id) {
    DefaultsDictionary voci = deposito();
    const auto trovata = voci.find(id);
    if (trovata == voci.end()) return;
    voci.erase(trovata);
    salva(std::move(voci));
}

} // namespace orvanto::ChiamatiControllo
