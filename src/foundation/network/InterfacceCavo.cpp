#include "foundation/network/InterfacceCavo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/NomiCollegamento.hpp"

#include <algorithm>
#include <map>
#include <net/if.h>
#include <tuple>
#include <utility>

namespace orvanto::InterfacceCavo {

namespace {

bool esclusa(const std::string& nome, std::optional<InterfaceInfo::Kind> tipo) {
    using Kind = InterfaceInfo::Kind;
    if (std::any_of(prefissiEsclusi.begin(), prefissiEsclusi.end(),
                    [&](std::string_view prefisso) { return nome.starts_with(prefisso); }))
        return true;
    return tipo == Kind::loopback || tipo == Kind::tunnel || tipo == Kind::virtualLink;
}

// Thunderbolt first; within one kind, self-assigned addresses before the
// others; otherwise list order. Taken pairwise that is no strict weak
// ordering once kinds interleave (Ethernet, a bridge, Ethernet at 169.254:
// each pair is ordered, the three go round in a circle), so each entry gets a
// place of its own: a self-assigned entry moves up to just before the first
// other entry of its kind, and every other entry keeps its position.
void ordinaCablate(std::vector<InterfacciaCavo>& interfacce) {
    std::map<TipoCollegamento::Case, std::size_t> primoNonLocale;
    for (std::size_t i = 0; i < interfacce.size(); ++i)
        if (!interfacce[i].linkLocale())
            primoNonLocale.try_emplace(interfacce[i].tipo, i);
    using Chiave = std::tuple<bool, std::size_t, bool, std::size_t>;
    std::vector<std::pair<Chiave, InterfacciaCavo>> ordinate;
    for (std::size_t i = 0; i < interfacce.size(); ++i) {
        auto& interfaccia = interfacce[i];
        std::size_t posto = i;
        if (interfaccia.linkLocale()) {
            auto primo = primoNonLocale.find(interfaccia.tipo);
            if (primo != primoNonLocale.end())
                posto = std::min(posto, primo->second);
        }
        Chiave chiave{interfaccia.tipo != TipoCollegamento::thunderbolt, posto, !interfaccia.linkLocale(), i};
        ordinate.emplace_back(chiave, std::move(interfaccia));
    }
    std::sort(ordinate.begin(), ordinate.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ordinate.size(); ++i)
        interfacce[i] = std::move(ordinate[i].second);
}

std::vector<InterfacciaCavo> soloCablate(std::vector<InterfacciaCavo> interfacce) {
    std::erase_if(interfacce, [](const InterfacciaCavo& i) { return !i.cablata(); });
    ordinaCablate(interfacce);
    return interfacce;
}

} // namespace

TipoCollegamento classifica(std::optional<InterfaceInfo::Kind> tipoDiSistema) {
    switch (tipoDiSistema.value_or(InterfaceInfo::Kind::other)) {
    case InterfaceInfo::Kind::wifi:
        return TipoCollegamento::wifi;
    case InterfaceInfo::Kind::thunderbolt:
        return TipoCollegamento::thunderbolt;
    case InterfaceInfo::Kind::ethernet:
        return TipoCollegamento::ethernet;
    default:
        return TipoCollegamento::altro;
    }
}

std::vector<InterfacciaCavo> tutte(const InterfaceInfo& info) {
    std::map<std::string, InterfaceInfo::Kind> tipi;
    for (const auto& interfaccia : info.interfaces())
        tipi[interfaccia.name] = interfaccia.kind;

    std::vector<InterfacciaCavo> risultato;
    const auto indirizzi = info.addresses();
    if (!indirizzi)
        return risultato;
    for (const auto& indirizzo : *indirizzi) {
        // A link set down or without carrier keeps its address, yet carries nothing.
        if (!indirizzo.ipv4 || (indirizzo.flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            continue;
        const auto trovato = tipi.find(indirizzo.name);
        const auto tipo = trovato == tipi.end() ? std::nullopt : std::optional(trovato->second);
        if (esclusa(indirizzo.name, tipo))
            continue;
        std::string nome = tipo ? NomiCollegamento::perInterfaccia(*tipo, indirizzo.name)
                                : L10n::format("pc.iface.senza.nome", {indirizzo.name});
        risultato.push_back({indirizzo.name, classifica(tipo), std::move(nome), *indirizzo.ipv4});
    }
    return risultato;
}

std::vector<InterfacciaCavo> cablate(const InterfaceInfo& info) {
    return soloCablate(tutte(info));
}

std::optional<InterfacciaCavo> primaCablata(const InterfaceInfo& info) {
    auto lista = cablate(info);
    return lista.empty() ? std::nullopt : std::optional(std::move(lista.front()));
}

std::optional<InterfacciaCavo> migliore(const std::vector<InterfacciaCavo>& interfacce, bool permessoWiFi) {
    const auto fili = soloCablate(interfacce);
    if (!fili.empty())
        return fili.front();
    if (permessoWiFi)
        for (const auto& interfaccia : interfacce)
            if (interfaccia.tipo == TipoCollegamento::wifi)
                return interfaccia;
    return std::nullopt;
}

std::optional<InterfacciaCavo> migliore(bool permessoWiFi, const InterfaceInfo& info) {
    return migliore(tutte(info), permessoWiFi);
}

std::optional<InterfacciaCavo> preferita(bool wifi, const InterfaceInfo& info) {
    return migliore(wifi, info);
}

std::optional<InterfacciaCavo> perTipo(TipoCollegamento tipo, const InterfaceInfo& info) {
    const auto fili = cablate(info);
    for (const auto& filo : fili)
        if (filo.tipo == tipo)
            return filo;
    if (tipo == TipoCollegamento::ethernet)
        for (const auto& filo : fili)
            if (filo.tipo == TipoCollegamento::altro || filo.tipo == TipoCollegamento::ethernet)
                return filo;
    return std::nullopt;
}

std::optional<InterfacciaCavo> primaWiFi(const InterfaceInfo& info) {
    for (auto& interfaccia : tutte(info))
        if (interfaccia.tipo == TipoCollegamento::wifi)
            return std::move(interfaccia);
    return std::nullopt;
}

std::optional<InterfacciaCavo> perStrada(TipoCollegamento tipo, const InterfaceInfo& info) {
    return tipo == TipoCollegamento::wifi ? primaWiFi(info) : perTipo(tipo, info);
}

std::string impronta(const InterfaceInfo& info) {
    std::vector<std::string> voci;
    for (const auto& interfaccia : tutte(info))
        voci.push_back(interfaccia.bsd + "=" + interfaccia.ip);
    std::sort(voci.begin(), voci.end());
    std::string testo;
    for (const auto& voce : voci)
        testo += (testo.empty() ? "" : ",") + voce;
    return testo;
}

std::string nomeDelMac() {
    return InterfaceInfo::computerName();
}

} // namespace orvanto::InterfacceCavo
