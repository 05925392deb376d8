#include "foundation/network/CandidatiDaTXT.hpp"

#include "foundation/network/Percorsi.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace orvanto {
namespace {

constexpr std::array<std::pair<std::string_view, TipoCollegamento::Case>, 3> chiaviSingole{{
    {"tb_ip", TipoCollegamento::thunderbolt},
    {"eth_ip", TipoCollegamento::ethernet},
    {"wifi_ip", TipoCollegamento::wifi},
}};

const Candidato* primoDi(const std::vector<Candidato>& candidati, std::initializer_list<TipoCollegamento> tipi) {
    const auto trovato = std::find_if(candidati.begin(), candidati.end(), [&](const Candidato& c) {
        return std::find(tipi.begin(), tipi.end(), c.tipo) != tipi.end();
    });
    return trovato == candidati.end() ? nullptr : &*trovato;
}

std::string testo(const BigliettoTXT::Valore& valore) { return {valore.begin(), valore.end()}; }

class Filtro {
public:
    explicit Filtro(const std::vector<InterfacciaCavo>& proprie) : proprie_(proprie) {}

    void tieni(const Candidato& candidato, std::vector<Candidato>& tenuti, std::vector<std::string>& scartati) const {
        const bool vicino = std::any_of(proprie_.begin(), proprie_.end(), [&](const InterfacciaCavo& propria) {
            return Percorsi::stessaSottorete(propria.ip, candidato.ip);
        });
        if (Percorsi::indirizzoPrivato(candidato.ip) || vicino)
            tenuti.push_back(candidato);
        else
            scartati.push_back(candidato.ip);
    }

private:
    const std::vector<InterfacciaCavo>& proprie_;
};

} // namespace

CandidatiLetti candidatiDaTXT(const BigliettoTXT::Mappa& record, const std::vector<InterfacciaCavo>& proprie) {
    const Filtro filtro(proprie);
    CandidatiLetti letti;
    if (const auto ips = record.find(std::string(Percorsi::chiaveIps)); ips != record.end())
        for (const auto& candidato : Percorsi::candidati(testo(ips->second)))
            filtro.tieni(candidato, letti.candidati, letti.scartati);
    if (!letti.candidati.empty())
        return letti;
    for (const auto& [chiave, tipo] : chiaviSingole) {
        const auto voce = record.find(std::string(chiave));
        if (voce == record.end() || !Percorsi::ipValido(testo(voce->second)))
            continue;
        filtro.tieni({tipo, testo(voce->second)}, letti.candidati, letti.scartati);
    }
    return letti;
}

Candidato candidatoMigliore(const std::vector<Candidato>& candidati, const InterfaceInfo& info) {
    for (TipoCollegamento tipo :
         {TipoCollegamento::thunderbolt, TipoCollegamento::ethernet, TipoCollegamento::wifi}) {
        const auto trovato = std::find_if(candidati.begin(), candidati.end(), [&](const Candidato& c) {
            return c.tipo == tipo || (tipo == TipoCollegamento::ethernet && c.tipo == TipoCollegamento::altro);
        });
        if (trovato != candidati.end() && InterfacceCavo::perStrada(tipo, info))
            return {tipo, trovato->ip};
    }
    if (candidati.empty())
        return {TipoCollegamento::sconosciuto, ""};
    return candidati.front();
}

void scriviCandidati(BigliettoTXT::Mappa& record, const std::vector<Candidato>& candidati) {
    const auto metti = [&](std::string_view chiave, std::string_view valore) {
        record[std::string(chiave)] = BigliettoTXT::valore(valore);
    };
    if (const auto* c = primoDi(candidati, {TipoCollegamento::thunderbolt}))
        metti("tb_ip", c->ip);
    if (const auto* c = primoDi(candidati, {TipoCollegamento::ethernet, TipoCollegamento::altro}))
        metti("eth_ip", c->ip);
    if (const auto* c = primoDi(candidati, {TipoCollegamento::wifi}))
        metti("wifi_ip", c->ip);
    metti(Percorsi::chiaveIps, Percorsi::testoCandidati(candidati));
    metti(Percorsi::chiaveIo, Percorsi::gettone());
}

} // namespace orvanto
