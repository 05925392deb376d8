#include "sender/pipeline/RapportoFotogrammi.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "sender/pipeline/AmmissioneFotogrammi.hpp"
#include "sender/pipeline/StadioEncoder.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class RapportoFotogrammiTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        ::setenv("ORVANTO_ATTESA_AVVIO", "0", 1);
        StadioEncoder::Dipendenze s;
        s.clock = &clock;
        stadio = StadioEncoder::create(s);
        AmmissioneFotogrammi::Dipendenze a;
        a.codaCattura = &cattura;
        a.pipelineAvviata = [] { return true; };
        a.correzioneDerivaRecente = [] { return false; };
        a.istanteUltimoMovimento = [] { return std::nullopt; };
        a.rapporto = [this] { rapporto->rapportoFotogrammi(); };
        ammissione = AmmissioneFotogrammi::create(a, 30);
        RapportoFotogrammi::Fonti f;
        f.ammissione = ammissione.get();
        f.stadio = stadio.get();
        f.senzaNovita = [] { return std::int64_t{0}; };
        f.posizioniInviate = [this]() -> std::optional<std::int64_t> {
            if (!tracker) return std::nullopt;
            return std::exchange(posizioni, 0);
        };
        f.registra = [](std::string_view testo) { Log::line("SenderEngine", testo); };
        rapporto.emplace(f, ammissione->adesso());
    }
    void TearDown() override {
        cattura.sync([this] { ammissione.reset(); });
        ::unsetenv("ORVANTO_ATTESA_AVVIO");
    }

    void fotogramma() {
        const auto pts = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch());
        cattura.sync([&] { ammissione->ammetti(SampleBuffer{nullptr, pts, std::nullopt}); });
    }
    void scrivi() {
        cattura.sync([this] { rapporto->rapportoFotogrammi(); });
    }
    std::vector<std::string> righeCon(std::string_view testo) const {
        std::vector<std::string> trovate;
        for (const auto& riga : log.lines())
            if (riga.find(testo) != std::string::npos) trovate.push_back(riga);
        return trovate;
    }

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 1000s};
    DispatchQueue cattura{"orvanto.capture", clock};
    bool tracker = false;
    std::int64_t posizioni = 0;
    std::shared_ptr<StadioEncoder> stadio;
    std::shared_ptr<AmmissioneFotogrammi> ammissione;
    std::optional<RapportoFotogrammi> rapporto;
};

TEST_F(RapportoFotogrammiTest, IlPrimoFotogrammaAccettatoScriveIlRapporto) {
    fotogramma();
    auto righe = righeCon("⏭ limitatore fotogrammi: ");
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_NE(righe[0].find("⏭ limitatore fotogrammi: 0 scartati su 1 accettati"), std::string::npos);
    EXPECT_TRUE(righeCon("ritmo in uscita").empty()) << "fewer than 10 intervals";
    EXPECT_TRUE(righeCon("cursore ").empty()) << "no pointer channel";
}

TEST_F(RapportoFotogrammiTest, SenzaPuntatoreNienteRigaDiRitmoENienteAzzerato) {
    stadio->consegnaFotogramma(SampleBuffer{}); // no encoder, nothing counted
    for (int i = 0; i < 12; ++i) {
        clock.advance(33ms);
        fotogramma();
    }
    scrivi();
    EXPECT_TRUE(righeCon("   cursore ").empty());
    auto ritmo = righeCon("   ritmo in uscita (solo fotogrammi con contenuto): mediano 33 ms (30.3 al secondo)");
    ASSERT_EQ(ritmo.size(), 1u);
    EXPECT_NE(ritmo[0].find("0 buchi >100 ms, 0 >200 ms · 11/11 nel ritmo"), std::string::npos);
}

TEST_F(RapportoFotogrammiTest, ConIlPuntatoreLaRigaDelRitmoConIlGiudizio) {
    tracker = true;
    clock.advance(1s);
    posizioni = 60;
    fotogramma();
    auto righe = righeCon("   cursore 60/s · catturati 1/s · SPEDITI 0/s — ");
    ASSERT_EQ(righe.size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_NE(righe[0].find("encoder sostituito in questa finestra — misura non confrontabile · il conteggio degli "
                            "spediti riparte da zero, differenza attesa"),
              std::string::npos);
}

TEST_F(RapportoFotogrammiTest, UnaStoriaOltreIlTettoVieneAccorciata) {
    cattura.sync([this] { ammissione->misure().vuotiSenzaRete.assign(36001, 5.0); });
    scrivi();
    EXPECT_EQ(righeCon("   ✂️ storia delle misure accorciata (tetto 36000 per elenco)").size(), 1u);
    EXPECT_EQ(cattura.sync([this] { return ammissione->misure().vuotiSenzaRete.size(); }), 18000u);
    scrivi();
    EXPECT_EQ(righeCon("✂️").size(), 1u);
}

TEST_F(RapportoFotogrammiTest, RiallineamentiSenzaEtaMisurabileESvuotati) {
    cattura.sync([this] {
        ammissione->misure().riallineamenti = {{300, 1000, -1}, {700, 2000, -1}, {250, 50, -1}};
    });
    scrivi();
    auto righe = righeCon("   🔇 riallineamenti dopo un silenzio: 3 · silenzio mediano 300 ms, peggiore 700 ms · mano già "
                          "ferma da mediano 1000 ms, peggiore 2000 ms · fotogramma vecchio di non misurabile");
    EXPECT_EQ(righe.size(), 1u);
    EXPECT_TRUE(cattura.sync([this] { return ammissione->misure().riallineamenti.empty(); }));
}

TEST_F(RapportoFotogrammiTest, IlLimitatoreRiassumeGliScartati) {
    for (int i = 0; i < 8; ++i) {
        clock.advance(std::chrono::microseconds(16667));
        fotogramma();
    }
    scrivi();
    EXPECT_EQ(righeCon("⏭ limitatore fotogrammi: 4 scartati / 4 accettati · 0 recuperati a fine raffica").size(), 1u)
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(righeCon("   immagine ferma ADESSO:      mediano 17 ms, peggiore 17 ms · 0 oltre 100 ms").size(), 1u);
    EXPECT_EQ(righeCon("   anticipo degli scartati: mediano 16.7 ms, massimo 16.7 ms (intervallo 33.3 ms, margine di "
                       "oggi 8.3 ms) · con margine 0.50× → 4/4 · 0.75× → 4/4 · 1.00× → 4/4")
                  .size(),
              1u);
}

TEST(RiassuntoMisure, MedianoEMassimo) {
    EXPECT_EQ(RapportoFotogrammi::riassuntoMisure({}), std::make_tuple(std::int64_t{0}, 0.0, 0.0));
    EXPECT_EQ(RapportoFotogrammi::riassuntoMisure({150, 10, 120, 20}), std::make_tuple(std::int64_t{2}, 120.0, 150.0));
}

} // namespace
} // namespace orvanto
