#include "virtualdisplay/BandiereSchermo.hpp"

#include "platform/displays/Displays.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

namespace orvanto {
namespace {

std::string esadecimale(std::uint32_t valore) {
    char testo[16];
    std::snprintf(testo, sizeof testo, "%X", valore);
    return testo;
}

std::string nomi(std::uint32_t bandiere) {
    static constexpr std::pair<std::uint32_t, const char*> tabella[] = {
        {BandiereSchermo::inizio, "inizio"},
        {BandiereSchermo::spostato, "spostato"},
        {BandiereSchermo::diventatoPrincipale, "diventato principale"},
        {BandiereSchermo::modalita, "modalità"},
        {BandiereSchermo::aggiunto, "aggiunto"},
        {BandiereSchermo::tolto, "tolto"},
        {BandiereSchermo::attivato, "attivato"},
        {BandiereSchermo::disattivato, "disattivato"},
        {BandiereSchermo::duplicazioneAccesa, "duplicazione accesa"},
        {BandiereSchermo::duplicazioneTolta, "duplicazione tolta"},
        {BandiereSchermo::formaDellaScrivania, "forma della scrivania"},
    };
    std::string testo;
    auto aggiungi = [&](const std::string& nome) { testo += (testo.empty() ? "" : ", ") + nome; };
    std::uint32_t note = 0;
    for (auto [bit, nome] : tabella) {
        note |= bit;
        if (bandiere & bit) aggiungi(nome);
    }
    if (std::uint32_t altri = bandiere & ~note) aggiungi("altri 0x" + esadecimale(altri));
    return testo.empty() ? "nessuna" : testo;
}

std::string luogo(const std::optional<BandiereSchermo::Puntatore>& puntatore, std::uint32_t virtuale) {
    if (!puntatore) return "non letto";
    std::string dove = puntatore->schermo == 0          ? "fuori dagli schermi"
                       : puntatore->schermo == virtuale ? "schermo virtuale"
                                                        : "schermo " + std::to_string(puntatore->schermo);
    return dove + " " + puntatore->punto.testo();
}

} // namespace

BandiereSchermo::Esito BandiereSchermo::aggiorna(std::uint32_t bandiere, std::optional<Puntatore> ora,
                                                 double adesso) {
    if (bandiere & inizio) {
        prima = ora;
        primaAlle = adesso;
        return {std::nullopt, std::nullopt, true};
    }
    Esito esito;
    if (primaAlle && adesso - *primaAlle <= finestraAbbinamento) esito.prima = prima;
    esito.ora = ora;
    prima.reset();
    primaAlle.reset();
    return esito;
}

std::string BandiereSchermo::riga(std::uint32_t virtuale, std::uint32_t bandiere, const Esito& esito,
                                  std::int64_t saltate) {
    std::string riga = "🧭 schermo virtuale " + std::to_string(virtuale) + ": bandierine " +
                       nomi(bandiere) + " (0x" + esadecimale(bandiere) + ")" +
                       " · puntatore prima: " + luogo(esito.prima, virtuale) +
                       " · dopo: " + luogo(esito.ora, virtuale);
    if (esito.prima && esito.ora && esito.prima->schermo != esito.ora->schermo)
        riga += " · ⚠️ il puntatore ha cambiato schermo";
    if (saltate > 0)
        riga += " · (" + std::to_string(saltate) + " righe non scritte dall'ultima riga scritta)";
    return riga;
}

std::uint32_t BandiereSchermo::bandiere(const std::vector<DisplayInfo>& prima,
                                        const std::vector<DisplayInfo>& dopo, std::uint32_t schermo) {
    auto trova = [&](const std::vector<DisplayInfo>& lista) -> const DisplayInfo* {
        auto it =
            std::find_if(lista.begin(), lista.end(), [&](const DisplayInfo& d) { return d.id == schermo; });
        return it == lista.end() ? nullptr : &*it;
    };
    auto rettangoli = [](const std::vector<DisplayInfo>& lista) {
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> r;
        for (const auto& d : lista)
            r.emplace_back(d.x, d.y, d.width, d.height);
        std::sort(r.begin(), r.end());
        return r;
    };
    const DisplayInfo* a = trova(prima);
    const DisplayInfo* b = trova(dopo);
    std::uint32_t bandiere = 0;
    if (!a && b) bandiere |= aggiunto;
    if (a && !b) bandiere |= tolto;
    if (a && b) {
        if (a->x != b->x || a->y != b->y) bandiere |= spostato;
        if (a->width != b->width || a->height != b->height) bandiere |= modalita;
        if (!a->primary && b->primary) bandiere |= diventatoPrincipale;
        if (!a->inMirrorSet() && b->inMirrorSet()) bandiere |= duplicazioneAccesa;
        if (a->inMirrorSet() && !b->inMirrorSet()) bandiere |= duplicazioneTolta;
    }
    if (rettangoli(prima) != rettangoli(dopo)) bandiere |= formaDellaScrivania;
    return bandiere;
}

} // namespace orvanto
