#include "sender/GuardiaCattura.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class GuardiaCatturaTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        RiepilogoSessione::condiviso().azzera();
        GuardiaCattura::Dipendenze d;
        d.principale = &main;
        d.sessioneCorrente = [this] { return sessione; };
        d.captureStarted = [] { return true; };
        d.condizioniAdesso = [this] { return condizioni; };
        d.orologi = [this] {
            const auto ns = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count());
            return GuardianoCattura::Orologi{ns + dormitiNs, ns};
        };
        d.leggiCampioni = [this](std::function<void(std::int64_t)> risposta) {
            ++letture;
            main.async([this, risposta] { risposta(campioni); });
        };
        d.flussoAttuale = [this] { return flusso; };
        d.riavvia = [this](std::function<void(std::optional<std::string>)> fatto) {
            ++riavvii;
            ++flusso;
            if (riavvioAppeso) riavvioInSospeso = fatto;
            else main.async([fatto, errore = erroreRiavvio] { fatto(errore); });
        };
        d.fermaCattura = [this] { ++fermate; };
        d.statoSchermo = [] { return GuardiaCattura::StatoSchermo{1920, 1080, false, false}; };
        d.permessoRegistrazione = [] { return true; };
        d.catturaRiuscita = [this](const std::string& ip) { riuscite.push_back(ip); };
        d.chiusa = [this] { ++chiuse; };
        d.registra = [](std::string_view testo) { Log::line("SenderEngine", testo); };
        guardia = GuardiaCattura::create(d);
    }

    void passa(Clock::Duration quanto) {
        const auto passo = 500ms;
        for (Clock::Duration fatto{}; fatto < quanto; fatto += passo) {
            clock.advance(passo);
            for (int i = 0; i < 4; ++i) main.drain();
        }
    }
    void avvia() {
        guardia->crea(sessione);
        guardia->armaGuardia(sessione, "10.0.0.2");
    }
    std::size_t righeCon(std::string_view testo) const {
        std::size_t n = 0;
        for (const auto& riga : log.lines())
            if (riga.find(testo) != std::string::npos) ++n;
        return n;
    }
    static std::optional<RiepilogoSessione::Avviso> avviso(ErrorCode codice) {
        auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
        auto trovato = avvisi.find(codice.code());
        if (trovato == avvisi.end()) return std::nullopt;
        return trovato->second;
    }
    static std::int64_t avvisi(ErrorCode codice) {
        auto trovato = avviso(codice);
        return trovato ? trovato->quante : 0;
    }

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 100s};
    MainQueue main{clock};
    std::uint64_t sessione = 7;
    GuardianoCattura::Condizioni condizioni = GuardianoCattura::Condizioni::normali();
    std::uint64_t dormitiNs = 0;
    std::int64_t campioni = 0;
    std::int64_t flusso = 1;
    bool riavvioAppeso = false;
    std::optional<std::string> erroreRiavvio;
    std::function<void(std::optional<std::string>)> riavvioInSospeso;
    int letture = 0;
    int riavvii = 0;
    int fermate = 0;
    int chiuse = 0;
    std::vector<std::string> riuscite;
    std::shared_ptr<GuardiaCattura> guardia;
};

TEST_F(GuardiaCatturaTest, MutaRiavviaUnaVoltaPoiChiude) {
    avvia();
    passa(6500ms);
    EXPECT_EQ(riavvii, 0);
    passa(1s);
    EXPECT_EQ(riavvii, 1);
    EXPECT_EQ(righeCon("] Cattura muta: nessun campione dalla cattura X11 in 7 s (schermo virtuale 1920×1080"), 1u);
    EXPECT_EQ(avvisi(ErrorCode::avvisoCatturaMuta), 1);
    EXPECT_EQ(chiuse, 0);
    passa(9s);
    EXPECT_EQ(chiuse, 0);
    passa(1s);
    EXPECT_EQ(chiuse, 1);
    EXPECT_EQ(riavvii, 1);
    EXPECT_EQ(righeCon("KZ-7013"), 1u);
    EXPECT_EQ(righeCon("] Cattura ancora muta dopo il riavvio: nessun campione in 17 s → chiudo lo schermo esteso"), 1u);
    EXPECT_EQ(avvisi(ErrorCode::catturaMuta), 1);
    EXPECT_FALSE(guardia->esiste());
    passa(30s);
    EXPECT_EQ(chiuse, 1);
}

TEST_F(GuardiaCatturaTest, DopoIlRiavvioIlPrimoCampioneEUnSuccesso) {
    avvia();
    passa(7500ms);
    ASSERT_EQ(riavvii, 1);
    guardia->primoCampione(sessione, flusso, 420);
    EXPECT_EQ(riuscite, (std::vector<std::string>{"10.0.0.2"}));
    EXPECT_EQ(righeCon("✅ Dopo il riavvio la cattura consegna (primo campione dopo 420 ms)"), 1u);
    passa(30s);
    EXPECT_EQ(chiuse, 0);
}

TEST_F(GuardiaCatturaTest, SchermoBloccatoUnGiroOgniSetteSecondiSenzaRiavvio) {
    condizioni.bloccato = true;
    avvia();
    passa(29s);
    EXPECT_EQ(letture, 4);
    EXPECT_EQ(riavvii, 0);
    EXPECT_EQ(chiuse, 0);
    EXPECT_EQ(righeCon("⏸ Controllo della cattura rimandato di 7 s: Mac bloccato"), 1u);
    // Unlocked: the round that began locked still waits; the next one restarts.
    condizioni.bloccato = false;
    passa(14s);
    EXPECT_EQ(riavvii, 1);
}

TEST_F(GuardiaCatturaTest, UnSonnoNelGiroRimanda) {
    avvia();
    passa(3s);
    dormitiNs = 5'000'000'000;
    passa(4500ms);
    EXPECT_EQ(riavvii, 0);
    EXPECT_EQ(righeCon("rimandato di 7 s: il Mac è appena uscito dallo stop"), 1u);
}

TEST_F(GuardiaCatturaTest, CampionePrimaDellArmamentoERiuscitaAllArmamento) {
    guardia->crea(sessione);
    guardia->primoCampione(sessione, flusso, 80);
    EXPECT_TRUE(riuscite.empty());
    guardia->armaGuardia(sessione, "10.0.0.2");
    EXPECT_EQ(riuscite, (std::vector<std::string>{"10.0.0.2"}));
    passa(20s);
    EXPECT_EQ(letture, 0) << "no round once the capture delivers";
}

TEST_F(GuardiaCatturaTest, IlPrimoCampioneDiUnFlussoVecchioNonConta) {
    avvia();
    guardia->primoCampione(sessione, flusso - 1, 80);
    EXPECT_TRUE(riuscite.empty());
    EXPECT_FALSE(guardia->riuscitaDetta());
}

TEST_F(GuardiaCatturaTest, UnRiavvioCheNonTornaChiude) {
    riavvioAppeso = true;
    avvia();
    passa(7500ms);
    ASSERT_EQ(riavvii, 1);
    passa(9s);
    EXPECT_EQ(chiuse, 0);
    passa(1500ms);
    EXPECT_EQ(chiuse, 1);
    EXPECT_EQ(righeCon("   il riavvio della cattura non è tornato in 10 s"), 1u);
    ASSERT_TRUE(avviso(ErrorCode::catturaMuta));
    EXPECT_EQ(avviso(ErrorCode::catturaMuta)->ultimoDettaglio, "il riavvio del flusso non è tornato");
}

TEST_F(GuardiaCatturaTest, UnRiavvioFallitoChiude) {
    erroreRiavvio = "nessuno schermo";
    avvia();
    passa(7500ms);
    EXPECT_EQ(righeCon("   il riavvio della cattura non è partito: nessuno schermo"), 1u);
    EXPECT_EQ(chiuse, 1);
}

TEST_F(GuardiaCatturaTest, SessioneFinitaMentreUnGiroAspettaNonFaNulla) {
    avvia();
    passa(3s);
    ++sessione;
    passa(30s);
    EXPECT_EQ(letture, 0);
    EXPECT_EQ(riavvii, 0);
    EXPECT_EQ(chiuse, 0);
}

TEST_F(GuardiaCatturaTest, RiavvioTornatoPerUnaSessioneFinitaFermaLaCattura) {
    riavvioAppeso = true;
    avvia();
    passa(7500ms);
    ASSERT_TRUE(riavvioInSospeso);
    ++sessione;
    riavvioInSospeso(std::nullopt);
    EXPECT_EQ(fermate, 1);
    EXPECT_EQ(righeCon("↩️ Cattura riavviata ma la sessione è già finita — la fermo"), 1u);
}

TEST(CondizioniAdesso, DalLoginManagerEDallAlimentazioneDegliSchermi) {
    FakeLoginSession sessione;
    FakeDisplays schermi;
    using Stato = LoginSession::State;
    struct Caso {
        const char* nome;
        Stato stato;
        bool sveglio;
        GuardianoCattura::Condizioni attese;
    } casi[] = {
        {"logind silent", Stato{}, true, GuardianoCattura::Condizioni::normali()},
        {"locked", Stato{true, true}, true, {true, true, true}},
        {"another session in front", Stato{false, false}, true, {false, false, true}},
        {"monitors off", Stato{false, true}, false, {false, true, false}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        sessione.setState(caso.stato);
        schermi.setAwake(caso.sveglio);
        EXPECT_EQ(GuardiaCattura::condizioniAdesso(sessione, schermi), caso.attese);
    }
}

} // namespace
} // namespace orvanto
