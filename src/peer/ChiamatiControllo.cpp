#include "peer/ChiamatiControllo.hpp"

#include "peer/AutorizzazioniControllo.hpp"

#include <algorithm>
#include <chrono>

namespace orvanto::ChiamatiControllo {
namespace {

constexpr std::size_t lunghezzaChiave = 32;

void aggiorna(const std::function<bool(DefaultsDictionary&)>& modifica) {
    DepositoControllo::aggiornaDizionario(chiaveDeposito, modifica);
}

// The services an entry pins: its "servizi", or the one "servizio" of an
// entry stored before a key could be pinned under several names; none for an
// entry of another shape.
DefaultsList serviziDi(const DefaultsValue& valore) {
    const auto* voce = std::get_if<DefaultsDictionary>(&valore);
    if (!voce) return {};
    if (const auto lista = voce->find("servizi"); lista != voce->end())
        if (const auto* servizi = std::get_if<DefaultsList>(&lista->second)) return *servizi;
    if (const auto unico = voce->find("servizio"); unico != voce->end())
        if (const auto* servizio = std::get_if<std::string>(&unico->second)) return DefaultsList{*servizio};
    return {};
}

bool fissa(const DefaultsValue& valore, std::string_view servizio) {
    const DefaultsList servizi = serviziDi(valore);
    return std::any_of(servizi.begin(), servizi.end(), [&](const DefaultsValue& s) {
        const auto* testo = std::get_if<std::string>(&s);
        return testo && *testo == servizio;
    });
}

// Whether a key other than `id` is pinned under `servizio`.
bool altraChiaveSotto(const DefaultsDictionary& voci, std::string_view servizio, const std::string& id) {
    return std::any_of(voci.begin(), voci.end(),
                       [&](const auto& voce) { return voce.first != id && fissa(voce.second, servizio); });
}

} // namespace

bool ammette(std::string_view servizio, Byte chiave) {
    return !altraChiaveSotto(DepositoControllo::dizionario(chiaveDeposito), servizio,
                             AutorizzazioniControllo::esadecimale(chiave));
}

void ricorda(Byte chiave, std::string_view servizio, std::string_view nome,
             const std::vector<std::string>& indirizzi) {
    if (chiave.size() != lunghezzaChiave || servizio.empty()) return;
    const std::string id = AutorizzazioniControllo::esadecimale(chiave);
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    aggiorna([&](DefaultsDictionary& voci) {
        // The first key pinned under a service keeps it.
        if (altraChiaveSotto(voci, servizio, id)) return false;
        // A key answering under a new service name keeps its older ones.
        DefaultsList servizi;
        const auto gia = voci.find(id);
        if (gia != voci.end()) servizi = serviziDi(gia->second);
        if (gia == voci.end() || !fissa(gia->second, servizio)) servizi.push_back(std::string(servizio));
        voci[id] = DefaultsDictionary{
            {"servizi", std::move(servizi)},
            {"nome", std::string(nome)},
            {"indirizzi", DefaultsList(indirizzi.begin(), indirizzi.end())},
            {"quando", adesso.count()},
            {"chiave", id},
        };
        return true;
    });
}

void dimentica(std::string_view id) {
    aggiorna([&](DefaultsDictionary& voci) {
        const auto trovata = voci.find(id);
        if (trovata == voci.end()) return false;
        voci.erase(trovata);
        return true;
    });
}

} // namespace orvanto::ChiamatiControllo
