#include "sender/pipeline/RapportoFotogrammi.hpp"

#include "sender/pipeline/AmmissioneFotogrammi.hpp"
#include "sender/pipeline/GiudizioCursoreVideo.hpp"
#include "sender/pipeline/StadioEncoder.hpp"
#include "sender/pipeline/StoriaMisure.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace orvanto {
namespace {

std::string formatta(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string formatta(const char* pattern, ...) {
    char testo[512];
    va_list argomenti;
    va_start(argomenti, pattern);
    std::vsnprintf(testo, sizeof testo, pattern, argomenti);
    va_end(argomenti);
    return testo;
}

std::vector<double> ordinata(std::vector<double> valori) {
    std::sort(valori.begin(), valori.end());
    return valori;
}

} // namespace

RapportoFotogrammi::RapportoFotogrammi(Fonti fonti, double creazione)
    : f_(std::move(fonti)), istanteLogPrecedente_(creazione) {}

void RapportoFotogrammi::registra(std::string_view testo) const {
    if (f_.registra) f_.registra(testo);
}

std::tuple<std::int64_t, double, double> RapportoFotogrammi::riassuntoMisure(std::vector<double> misure) {
    if (misure.empty()) return {0, 0, 0};
    auto valori = ordinata(std::move(misure));
    const auto oltre = std::count_if(valori.begin(), valori.end(), [](double v) { return v > 100; });
    return {oltre, valori[valori.size() / 2], valori.back()};
}

void RapportoFotogrammi::rapportoFotogrammi() {
    AmmissioneFotogrammi& ammissione = *f_.ammissione;
    MisureFotogrammi& m = ammissione.misure();
    const double adesso = ammissione.adesso();
    ammissione.segnaRapporto(adesso);

    bool potata = StoriaMisure::pota(m.intervalliUscita);
    potata = StoriaMisure::pota(m.anticipiScarto) || potata;
    potata = StoriaMisure::pota(m.vuotiDopoScarto) || potata;
    potata = StoriaMisure::pota(m.vuotiSenzaRete) || potata;
    if (potata)
        registra("   ✂️ storia delle misure accorciata (tetto " + std::to_string(StoriaMisure::tetto) +
                 " per elenco): da qui «ritmo in uscita», «immagine ferma» e «anticipo degli scartati» riassumono gli "
                 "ultimi minuti, non tutta la sessione");

    const double periodoMs = std::chrono::duration<double, std::milli>(ammissione.targetFrameInterval()).count();
    const std::int64_t senzaNovita = f_.senzaNovita ? f_.senzaNovita() : 0;

    if (auto posizioni = f_.posizioniInviate ? f_.posizioniInviate() : std::nullopt) {
        const double dt = adesso - istanteLogPrecedente_;
        istanteLogPrecedente_ = adesso;
        if (dt > 0.5) {
            const std::int64_t accettati = m.accettatiDalLimite - accettatiAlLogPrecedente_;
            accettatiAlLogPrecedente_ = m.accettatiDalLimite;
            StadioEncoder& stadio = *f_.stadio;
            const auto encoder = stadio.encoder();
            const std::int64_t spediti = encoder ? encoder->prelevaUsciti() : 0;
            const bool sostituito = stadio.prendiEncoderSostituito() || !encoder;
            const std::int64_t nonPronti = stadio.prendiScartatiNonPronto();
            const std::int64_t rimpiazzati = stadio.prendiSostituitiPompa();
            const std::int64_t rifiutati = encoder ? encoder->rifiutiNuovi() : 0;

            auto perSecondo = [dt](std::int64_t n) { return static_cast<double>(n) / dt; };
            const double cursore = perSecondo(*posizioni), accettatiS = perSecondo(accettati),
                         speditiS = perSecondo(spediti), novitaS = perSecondo(senzaNovita),
                         nonProntiS = perSecondo(nonPronti), rimpiazzatiS = perSecondo(rimpiazzati),
                         rifiutatiS = perSecondo(rifiutati);
            const double fps = periodoMs > 0 ? 1000 / periodoMs : 0;
            const std::string giudizio =
                GiudizioCursoreVideo::giudica(sostituito, cursore, accettatiS, speditiS, novitaS, fps);

            std::vector<std::string> note;
            if (rimpiazzatiS > 0) note.push_back(formatta("%.0f/s sostituiti nella POMPA", rimpiazzatiS));
            if (rifiutatiS > 0) note.push_back(formatta("%.0f/s rifiutati da libavcodec", rifiutatiS));
            if (nonProntiS > 0) note.push_back(formatta("%.0f/s scartati mentre l'encoder si riavviava", nonProntiS));
            if (sostituito) {
                note.emplace_back("il conteggio degli spediti riparte da zero, differenza attesa");
            } else {
                const double differenza = accettatiS - speditiS;
                if (differenza >= 2 && nonProntiS + rimpiazzatiS + rifiutatiS < differenza / 2)
                    note.push_back(
                        formatta("%.0f/s non spiegati", differenza - nonProntiS - rimpiazzatiS - rifiutatiS));
            }
            std::string coda;
            for (const auto& nota : note) coda += " · " + nota;
            registra(formatta("   cursore %.0f/s · catturati %.0f/s · SPEDITI %.0f/s — ", cursore, accettatiS,
                              speditiS) +
                     giudizio + coda);
        }
    }

    if (m.intervalliUscita.size() >= 10) {
        const auto valori = ordinata(m.intervalliUscita);
        const std::size_t n = valori.size();
        const double mediano = valori[n / 2];
        const double novanta = valori[static_cast<std::size_t>(static_cast<double>(n) * 0.9)];
        const auto oltre100 = std::count_if(valori.begin(), valori.end(), [](double v) { return v > 100; });
        const auto oltre200 = std::count_if(valori.begin(), valori.end(), [](double v) { return v > 200; });
        const auto nelRitmo =
            std::count_if(valori.begin(), valori.end(), [periodoMs](double v) { return v <= 1.5 * periodoMs; });
        registra(formatta("   ritmo in uscita (solo fotogrammi con contenuto): mediano %.0f ms (%.1f al secondo) · "
                          "90%% entro %.0f ms · %d buchi >100 ms, %d >200 ms · %d/%d nel ritmo",
                          mediano, mediano > 0 ? 1000 / mediano : 0.0, novanta, static_cast<int>(oltre100),
                          static_cast<int>(oltre200), static_cast<int>(nelRitmo), static_cast<int>(n)));
    }

    if (!m.riallineamenti.empty()) {
        std::vector<double> buchi, fermi, eta;
        for (const auto& r : m.riallineamenti) {
            buchi.push_back(r.buco);
            fermi.push_back(r.fermoDa);
            if (r.eta >= 0) eta.push_back(r.eta);
        }
        buchi = ordinata(std::move(buchi));
        fermi = ordinata(std::move(fermi));
        eta = ordinata(std::move(eta));
        const std::string testoEta = eta.empty() ? std::string("non misurabile")
                                                 : formatta("mediano %.0f ms, peggiore %.0f ms", eta[eta.size() / 2],
                                                            eta.back());
        registra(formatta("   🔇 riallineamenti dopo un silenzio: %d · silenzio mediano %.0f ms, peggiore %.0f ms · "
                          "mano già ferma da mediano %.0f ms, peggiore %.0f ms · fotogramma vecchio di ",
                          static_cast<int>(buchi.size()), buchi[buchi.size() / 2], buchi.back(),
                          fermi[fermi.size() / 2], fermi.back()) +
                 testoEta);
        m.riallineamenti.clear();
    }

    if (m.scartatiDalLimite < 1) {
        registra("⏭ limitatore fotogrammi: 0 scartati su " + std::to_string(m.accettatiDalLimite) + " accettati");
        return;
    }
    registra(formatta("⏭ limitatore fotogrammi: %lld scartati / %lld accettati · %lld recuperati a fine raffica",
                      static_cast<long long>(m.scartatiDalLimite), static_cast<long long>(m.accettatiDalLimite),
                      static_cast<long long>(m.trattenutiRilasciati)));
    const auto [oltreFermo, medianoFermo, peggioreFermo] = riassuntoMisure(m.vuotiDopoScarto);
    registra(formatta("   immagine ferma ADESSO:      mediano %.0f ms, peggiore %.0f ms · %d oltre 100 ms", medianoFermo,
                      peggioreFermo, static_cast<int>(oltreFermo)));
    const auto [oltreRete, medianoRete, peggioreRete] = riassuntoMisure(m.vuotiSenzaRete);
    registra(formatta("   sarebbe stata SENZA la rete: mediano %.0f ms, peggiore %.0f ms · %d oltre 100 ms", medianoRete,
                      peggioreRete, static_cast<int>(oltreRete)));
    if (periodoMs > 0 && !m.anticipiScarto.empty()) {
        const auto valori = ordinata(m.anticipiScarto);
        const std::size_t n = valori.size();
        std::string margini;
        for (double fattore : {0.5, 0.75, 1.0}) {
            const auto entro = std::count_if(valori.begin(), valori.end(),
                                             [&](double v) { return v <= periodoMs * fattore; });
            if (!margini.empty()) margini += " · ";
            margini += formatta("%.2f× → %d/%d", fattore, static_cast<int>(entro), static_cast<int>(n));
        }
        registra(formatta("   anticipo degli scartati: mediano %.1f ms, massimo %.1f ms (intervallo %.1f ms, margine "
                          "di oggi %.1f ms) · con margine ",
                          valori[n / 2], valori.back(), periodoMs, periodoMs * 0.25) +
                 margini);
    }
}

} // namespace orvanto
