#include "sender/StradaVideo.hpp"

#include <algorithm>

namespace orvanto::StradaVideo {

NetworkInterfaceKind tipoDaCollegamento(TipoCollegamento tipo) {
    switch (tipo) {
    case TipoCollegamento::thunderbolt:
        return NetworkInterfaceKind::thunderbolt;
    case TipoCollegamento::ethernet:
    case TipoCollegamento::altro:
        return NetworkInterfaceKind::ethernet;
    case TipoCollegamento::wifi:
        return NetworkInterfaceKind::wifi;
    case TipoCollegamento::sconosciuto:
        break;
    }
    return NetworkInterfaceKind::unknown;
}

TipoCollegamento collegamentoDaTipo(NetworkInterfaceKind tipo) {
    switch (tipo) {
    case NetworkInterfaceKind::thunderbolt:
        return TipoCollegamento::thunderbolt;
    case NetworkInterfaceKind::ethernet:
        return TipoCollegamento::ethernet;
    case NetworkInterfaceKind::wifi:
        return TipoCollegamento::wifi;
    case NetworkInterfaceKind::unknown:
        break;
    }
    return TipoCollegamento::sconosciuto;
}

std::vector<BonjourBrowser::FoundReceiver>
primaLaStrada(const std::vector<BonjourBrowser::FoundReceiver>& ricevitori,
              const std::optional<Percorso>& percorso, bool wifiPermesso) {
    if (!percorso) return ricevitori;
    if (percorso->tipo == TipoCollegamento::wifi && !wifiPermesso) return {};
    const auto annunciato =
        std::find_if(ricevitori.begin(), ricevitori.end(),
                     [&](const BonjourBrowser::FoundReceiver& r) { return r.ip == percorso->ip; });
    if (annunciato == ricevitori.end()) return {};
    return {{percorso->ip, tipoDaCollegamento(percorso->tipo), annunciato->port}};
}

TipoCollegamento collegamentoPer(const std::string& ip, NetworkInterfaceKind tipo,
                                 const std::optional<Percorso>& percorso) {
    if (percorso && percorso->ip == ip) return percorso->tipo;
    return collegamentoDaTipo(tipo);
}

std::optional<std::string> sorgentePer(const std::string& ip, const std::optional<Percorso>& percorso) {
    if (percorso && percorso->ip == ip) return percorso->sorgente;
    return std::nullopt;
}

bool sorgenteAncoraPresente(const std::optional<std::string>& sorgente,
                            const std::vector<std::string>& indirizzi) {
    return sorgente && *sorgente != "0.0.0.0" &&
           std::find(indirizzi.begin(), indirizzi.end(), *sorgente) != indirizzi.end();
}

} // namespace orvanto::StradaVideo
