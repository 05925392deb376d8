#include "sender/GuardianoCattura.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace GuardianoCattura;

constexpr Condizioni normali = Condizioni::normali();
constexpr Condizioni bloccato{true, true, true};
constexpr Condizioni altroUtente{false, false, true};
constexpr Condizioni spento{false, true, false};
constexpr Condizioni bloccatoEAltroUtente{true, false, false};

TEST(GuardianoCattura, DecisionTable) {
    struct Case {
        const char* what;
        std::int64_t campioni;
        Fase fase;
        Condizioni inizio, adesso;
        bool dormito;
        Azione atteso;
    };
    const Case cases[] = {
        {"a sample ends the guard whatever else", 1, Fase::primoFlusso, bloccatoEAltroUtente, bloccatoEAltroUtente,
         true, Azione::finito()},
        {"locked when armed, unlocked now", 0, Fase::primoFlusso, bloccato, normali, false,
         Azione::rimanda(Motivo::bloccato)},
        {"another user when armed", 0, Fase::dopoIlRiavvio, altroUtente, normali, false,
         Azione::rimanda(Motivo::altroUtente)},
        {"display off when armed", 0, Fase::primoFlusso, spento, normali, true, Azione::rimanda(Motivo::schermoSpento)},
        {"lock is checked before the console", 0, Fase::primoFlusso, normali, bloccatoEAltroUtente, false,
         Azione::rimanda(Motivo::bloccato)},
        {"another user now", 0, Fase::primoFlusso, normali, altroUtente, false, Azione::rimanda(Motivo::altroUtente)},
        {"display off now", 0, Fase::primoFlusso, normali, spento, false, Azione::rimanda(Motivo::schermoSpento)},
        {"slept, first flow", 0, Fase::primoFlusso, normali, normali, true, Azione::rimanda(Motivo::stop)},
        {"slept, after the restart", 0, Fase::dopoIlRiavvio, normali, normali, true, Azione::rimanda(Motivo::stop)},
        {"mute in the first flow", 0, Fase::primoFlusso, normali, normali, false, Azione::riavvia()},
        {"still mute after the restart", 0, Fase::dopoIlRiavvio, normali, normali, false, Azione::errore()},
        {"a negative count is no sample", -1, Fase::primoFlusso, normali, normali, false, Azione::riavvia()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decidi(c.campioni, c.fase, c.inizio, c.adesso, c.dormito), c.atteso) << c.what;
}

TEST(GuardianoCattura, SleepIsWhatTheBootClockCountedBeyondTheAwakeOne) {
    const Orologi rif{5'000'000'000u, 3'000'000'000u};
    struct Case {
        std::uint64_t continuoPassato, sveglioPassato;
        bool dormito;
    };
    const Case cases[] = {
        {2'500'000'000u, 0, true},
        {1'000'000'000u, 0, false},
        {1'000'000'001u + 7'000'000'000u, 7'000'000'000u, true},
        {7'000'000'000u, 7'000'000'000u, false},
        {30'000'000'000u + 7'000'000'000u, 7'000'000'000u, true},
    };
    for (const auto& c : cases) {
        Orologi adesso{rif.continuo + c.continuoPassato, rif.sveglio + c.sveglioPassato};
        EXPECT_EQ(adesso.dormitoDa(rif, sogliaSonno), c.dormito) << c.continuoPassato << " " << c.sveglioPassato;
    }
    // Readings across a wrap of the unsigned counters still subtract right.
    Orologi vicinoAlLimite{~0ull - 100, ~0ull - 100};
    Orologi dopo{vicinoAlLimite.continuo + 2'000'000'000u, vicinoAlLimite.sveglio + 500'000'000u};
    EXPECT_TRUE(dopo.dormitoDa(vicinoAlLimite, sogliaSonno));
}

TEST(GuardianoCattura, RealClocksMoveTogetherWhileAwake) {
    auto prima = Orologi::adesso();
    auto dopo = Orologi::adesso();
    EXPECT_GE(dopo.continuo, prima.continuo);
    EXPECT_GE(dopo.sveglio, prima.sveglio);
    EXPECT_FALSE(dopo.dormitoDa(prima, sogliaSonno));
}

TEST(GuardianoCattura, WaitsPerPhase) {
    EXPECT_EQ(attesa(Fase::primoFlusso), 7.0);
    EXPECT_EQ(attesa(Fase::dopoIlRiavvio), 10.0);
    EXPECT_EQ(attesaRiavvio, 10.0);
}

TEST(GuardianoCattura, Texts) {
    EXPECT_EQ(testoRimando(Motivo::bloccato, Fase::primoFlusso),
              "⏸ Controllo della cattura rimandato di 7 s: Mac bloccato");
    EXPECT_EQ(testoRimando(Motivo::stop, Fase::dopoIlRiavvio),
              "⏸ Controllo della cattura rimandato di 10 s: il Mac è appena uscito dallo stop");
    EXPECT_EQ(descrizioneSchermo(std::nullopt, 1080, false, true),
              "schermo virtuale misura non letta, sveglio, duplicato");
    EXPECT_EQ(descrizioneSchermo(1920, 1080, true, false), "schermo virtuale 1920×1080, addormentato, non duplicato");
    EXPECT_EQ(testoMuta("schermo virtuale 1920×1080, sveglio, non duplicato", false),
              "⚠️ [KZ-7013] Cattura muta: nessun campione dalla cattura X11 in 7 s (schermo virtuale 1920×1080, "
              "sveglio, non duplicato · permesso Registrazione schermo: no) → riavvio la cattura, una volta");
    EXPECT_EQ(testoRipresa(412), "✅ Dopo il riavvio la cattura consegna (primo campione dopo 412 ms)");
    EXPECT_EQ(testoAncoraMuta(10.4), "❌ [KZ-2005] Cattura ancora muta dopo il riavvio: nessun campione in 10 s → "
                                     "chiudo lo schermo esteso e avviso chi estende");
    EXPECT_EQ(dettaglioAncoraMuta(10.5), "nessun campione in 11 s, anche dopo il riavvio");
    EXPECT_EQ(dettaglioRiavvio, "nessun campione nei primi 7 s: flusso riavviato");
}

} // namespace
} // namespace orvanto
