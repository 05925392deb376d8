#include "screen/AttesaSchermo.hpp"

#include "screen/AlimentazioneFinta.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Chiave = std::vector<std::uint8_t>;

class AttesaSchermoTest : public ::testing::Test {
public:
    void SetUp() override {
        AttesaSchermo::orologio = [this] { return avvio; };
        attesa.restaSveglio = [this] { return restaSveglio; };
        attesa.durata = [this] { return durata; };
        attesa.modo = [this] { return modo; };
        attesa.mostraFinestra = [this](const std::string& nome, std::function<void()> uscita) {
            finestre.push_back(nome);
            esci = std::move(uscita);
        };
        attesa.chiudiFinestra = [this] { ++chiusure; };
        attesa.riprendiFunzioni = [this] { ++riprese; };
        attesa.cambioAttesa = [this](const std::optional<AttesaSchermo::Chi>& chi) {
            cambi.push_back(chi ? chi->nome : "-");
        };
    }
    void TearDown() override { AttesaSchermo::orologio = [] { return 0.0; }; }

    // Time passes: the queue's clock and the boot clock together.
    void passa(std::chrono::seconds quanto) {
        orologio.advance(quanto);
        avvio += static_cast<double>(quanto.count());
        principale.drain();
    }
    void svuota() { principale.drain(); }

    void apri(const AttesaSchermo::Chi& chi) {
        attesa.sessioneAperta(chi, [this](std::uint32_t ore) { detti.push_back(ore); });
    }

    // M goes to sleep, the link dies 10 s later; the role's end asks what it must not undo.
    void standby(const AttesaSchermo::Chi& chi) {
        apri(chi);
        attesa.vadoInStop();
        passa(10s);
        attesa.sessioneChiusa([this] {
            occupatoMentreFinisce = attesa.occupato();
            attesa.ruoloFermato();
        });
        attesa.sessioneFinita();
        svuota();
    }

    TemporaryFolder cartella;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("attesa", cartella.path());
    ManualClock orologio;
    MainQueue principale{orologio};
    AlimentazioneFinta alimentazione;
    AttesaSchermo attesa{alimentazione, principale, *preferenze};
    CapturedLog log;

    double avvio = 1000;
    bool restaSveglio = true;
    DurataAttesa durata = DurataAttesa::ore1;
    ModoAttesa modo = ModoAttesa::schermoAcceso;
    std::vector<std::uint32_t> detti;
    std::vector<std::string> finestre;
    std::function<void()> esci;
    int chiusure = 0;
    int riprese = 0;
    std::vector<std::string> cambi;
    bool occupatoMentreFinisce = false;

    const AttesaSchermo::Chi m{"id-m", Chiave(32, 7), "Mac di Ada", TipoCollegamento::thunderbolt};
};

TEST_F(AttesaSchermoTest, TheExchangeMainPath) {
    apri(m);
    EXPECT_EQ(detti, (std::vector<std::uint32_t>{1}));
    passa(1s);
    passa(4s);
    EXPECT_EQ(detti, (std::vector<std::uint32_t>{1, 1, 1}));

    attesa.vadoInStop();
    passa(10s);
    attesa.sessioneChiusa([this] {
        occupatoMentreFinisce = attesa.occupato();
        attesa.ruoloFermato();
    });
    attesa.sessioneFinita();
    svuota();

    EXPECT_TRUE(occupatoMentreFinisce);
    EXPECT_TRUE(attesa.staAspettando());
    EXPECT_EQ(attesa.nomeAtteso(), "Mac di Ada");
    // System first, then the display; both held.
    EXPECT_EQ(alimentazione.chieste, (std::vector<std::pair<bool, std::string>>{
                                         {false, "Orvanto: in attesa del computer principale"},
                                         {true, "Orvanto: in attesa del computer principale"}}));
    EXPECT_EQ(alimentazione.tenute.size(), 2u);
    EXPECT_EQ(finestre, (std::vector<std::string>{"Mac di Ada"}));
    EXPECT_FALSE(attesa.puoEntrare(Chiave(32, 8)));
    EXPECT_FALSE(attesa.puoEntrare(std::nullopt));
    EXPECT_TRUE(attesa.puoEntrare(Chiave(32, 7)));

    attesa.altroRuolo(true, m);
    EXPECT_FALSE(attesa.staAspettando());
    EXPECT_EQ(chiusure, 1);
    EXPECT_EQ(alimentazione.tenute.size(), 2u) << "kept through the new session";
    attesa.ruoloFermato();
    EXPECT_TRUE(alimentazione.tenute.empty());
    EXPECT_EQ(riprese, 0);
    EXPECT_EQ(cambi, (std::vector<std::string>{"Mac di Ada", "-"}));

    EXPECT_EQ(testi(log), (std::vector<std::string>{
                              "Dico a Mac di Ada: se va in stop lo aspetto (per 1 h, schermo acceso)",
                              "Ripeto a Mac di Ada il «ti aspetto» (1): il primo può essere arrivato prima che ascoltasse",
                              "Ripeto a Mac di Ada il «ti aspetto» (1): il primo può essere arrivato prima che ascoltasse",
                              "Mac di Ada va in stop: lo aspetto (per 1 h, schermo acceso) se la sessione si chiude entro 30 s",
                              "Standby: aspetto Mac di Ada (schermo acceso, per 1 h): occupato per gli altri, altre funzioni ferme",
                              "Standby: la schermata d'attesa per Mac di Ada",
                              "Standby: blocco dello stop preso (Mac acceso, 1)",
                              "Standby: blocco dello stop preso (schermo acceso, 2)",
                              "Standby finito: è tornato Mac di Ada, lo schermo esteso riprende",
                              "Blocco dello stop lasciato (1)",
                              "Blocco dello stop lasciato (2)",
                          }));
}

TEST_F(AttesaSchermoTest, ASettingsChangeIsAnnouncedOnceAndOnlyWhenTheValueChanges) {
    apri(m);
    durata = DurataAttesa::ore3;
    preferenze->set("receiver.attesa.durata", 3);
    preferenze->set("altro", 1);
    restaSveglio = false;
    preferenze->set("altro", 2);
    svuota();
    EXPECT_EQ(detti, (std::vector<std::uint32_t>{1, 3, 0}));
    EXPECT_EQ(testi(log).back(), "Dico a Mac di Ada: se va in stop non lo aspetto («Resta sveglio» spento)");
}

// The settings observer of a session may be told on a writer's thread at any
// moment: once its standby object is gone, a change there does nothing.
TEST_F(AttesaSchermoTest, TheSettingsObserverDoesNothingOnceItsOwnerIsGone) {
    auto sola = std::make_unique<AttesaSchermo>(alimentazione, principale, *preferenze);
    sola->restaSveglio = [this] { return restaSveglio; };
    sola->durata = [this] { return durata; };
    sola->sessioneAperta(m, [this](std::uint32_t ore) { detti.push_back(ore); });
    ASSERT_EQ(detti, (std::vector<std::uint32_t>{1}));
    // Told away from the main queue, then gone before the queue runs.
    durata = DurataAttesa::ore3;
    std::thread([this] { preferenze->set("receiver.attesa.durata", 3); }).join();
    sola.reset();
    durata = DurataAttesa::ore6;
    preferenze->set("receiver.attesa.durata", 6);
    std::thread([this] { preferenze->set("receiver.attesa.durata", 2); }).join();
    svuota();
    EXPECT_EQ(detti, (std::vector<std::uint32_t>{1}));
}

// What is announced and what "going to sleep" then means, by the settings.
TEST_F(AttesaSchermoTest, TheDecisionBySettings) {
    struct Caso {
        bool tindro, restaSveglio;
        DurataAttesa durata;
        ModoAttesa modo;
        std::uint32_t detto;
        std::string dico, stop;
    };
    const std::vector<Caso> casi = {
        {false, true, DurataAttesa::sempre, ModoAttesa::inSicurezza, 4294967295u,
         "se va in stop lo aspetto (senza limite, in sicurezza)",
         "Mac di Ada va in stop: lo aspetto (senza limite, in sicurezza) se la sessione si chiude entro 30 s"},
        {false, true, DurataAttesa::mai, ModoAttesa::schermoAcceso, 0,
         "se va in stop non lo aspetto (durata «Mai», schermo acceso)",
         "Mac di Ada va in stop: non lo aspetto (durata «Mai», schermo acceso), tutto come sempre"},
        {false, false, DurataAttesa::ore12, ModoAttesa::schermoAcceso, 0,
         "se va in stop non lo aspetto («Resta sveglio» spento)",
         "Mac di Ada va in stop: non lo aspetto («Resta sveglio» spento), tutto come sempre"},
        {true, true, DurataAttesa::ore12, ModoAttesa::schermoAcceso, 0, "se va in stop non lo aspetto (Tindro)",
         "Mac di Ada va in stop: non lo aspetto (Tindro), tutto come sempre"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.dico);
        AttesaSchermo nuova(alimentazione, principale, *preferenze);
        nuova.tindro = [&] { return caso.tindro; };
        nuova.restaSveglio = [&] { return caso.restaSveglio; };
        nuova.durata = [&] { return caso.durata; };
        nuova.modo = [&] { return caso.modo; };
        CapturedLog righe;
        std::vector<std::uint32_t> valori;
        nuova.sessioneAperta(m, [&](std::uint32_t ore) { valori.push_back(ore); });
        nuova.vadoInStop();
        nuova.sessioneChiusa([] {});
        EXPECT_EQ(valori, (std::vector<std::uint32_t>{caso.detto}));
        const auto dette = testi(righe);
        ASSERT_GE(dette.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(dette.begin(), dette.begin() + 2),
                  (std::vector<std::string>{"Dico a Mac di Ada: " + caso.dico, caso.stop}));
        EXPECT_EQ(nuova.staAspettando(), caso.detto != 0);
    }
}

TEST_F(AttesaSchermoTest, NoKeyNoPromise) {
    apri({"id-m", Chiave(31, 7), "Mac di Ada", std::nullopt});
    attesa.vadoInStop();
    attesa.sessioneChiusa([] {});
    EXPECT_FALSE(attesa.occupato());
    EXPECT_EQ(detti, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(testi(log), (std::vector<std::string>{
                              "Dico a Mac di Ada: se va in stop non lo aspetto (non ho la sua chiave intera)",
                              "Mac di Ada va in stop: non ho la sua chiave intera, non lo aspetto (tutto come sempre)"}));
}

TEST_F(AttesaSchermoTest, ACloseAfterThirtySecondsIsNoStandby) {
    apri(m);
    attesa.vadoInStop();
    avvio += 31; // the queue's clock stays: no tick dropped the promise first
    attesa.sessioneChiusa([] {});
    EXPECT_FALSE(attesa.occupato());
    EXPECT_TRUE(alimentazione.chieste.empty());
    EXPECT_EQ(testi(log).back(),
              "La sessione con Mac di Ada si chiude 31 s dopo «vado in stop», oltre i 30: niente standby");
}

TEST_F(AttesaSchermoTest, TheCheckDropsAPromiseThirtySecondsOld) {
    apri(m);
    attesa.vadoInStop();
    for (int i = 0; i < 31; ++i) passa(1s);
    EXPECT_EQ(testi(log).back(),
              "Niente standby per Mac di Ada: la sessione non si è chiusa entro 30 s da «vado in stop»");
    attesa.sessioneChiusa([] {});
    EXPECT_FALSE(attesa.occupato());
    EXPECT_TRUE(alimentazione.chieste.empty());
}

// How a standby ends: the reason's line, whether the paused features resume.
TEST_F(AttesaSchermoTest, EndsOfTheWait) {
    struct Caso {
        const char* nome;
        std::function<void(AttesaSchermoTest&)> fine;
        std::string riga;
        int riprese;
    };
    const std::vector<Caso> casi = {
        {"duration over", [](AttesaSchermoTest& t) { for (int i = 0; i < 3600; i += 600) t.passa(600s); },
         "Standby finito: durata scaduta; Mac di Ada non si aspetta più, questo Mac torna libero", 1},
        {"window left", [](AttesaSchermoTest& t) { t.esci(); },
         "Standby finito: Esc o finestra chiusa; Mac di Ada non si aspetta più, questo Mac torna libero", 1},
        {"this machine extends", [](AttesaSchermoTest& t) { t.attesa.altroRuolo(false, std::nullopt); },
         "Standby finito: questo Mac comincia a estendere; Mac di Ada non si aspetta più, questo Mac torna libero", 1},
        {"another machine's key",
         [](AttesaSchermoTest& t) {
             t.attesa.altroRuolo(true, AttesaSchermo::Chi{"id-x", Chiave(32, 9), "Altro", std::nullopt});
         },
         "Standby finito: è partita una sessione con un altro dispositivo; Mac di Ada non si aspetta più, questo Mac "
         "torna libero",
         0},
        {"a gesture with another app in front",
         [](AttesaSchermoTest& t) {
             t.attesa.appDavantiAdesso = [] {
                 return std::pair<std::optional<int>, std::optional<std::string>>{1, "Firefox"};
             };
             t.attesa.secondiDallUltimoGesto = [] { return 1.0; };
             t.passa(1s);
         },
         "Standby finito: qualcuno usa il Mac con un'altra app davanti (Firefox); Mac di Ada non si aspetta più, "
         "questo Mac torna libero",
         1},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TearDown();
        SetUp();
        alimentazione.tenute.clear();
        riprese = 0;
        standby(m);
        ASSERT_TRUE(attesa.staAspettando());
        caso.fine(*this);
        EXPECT_FALSE(attesa.staAspettando());
        EXPECT_TRUE(alimentazione.tenute.empty());
        const auto righe = testi(log);
        EXPECT_NE(std::find(righe.begin(), righe.end(), caso.riga), righe.end());
        EXPECT_EQ(riprese, caso.riprese);
        EXPECT_EQ(cambi.back(), "-");
    }
}

TEST_F(AttesaSchermoTest, ANewStandbyAfterAReturnLetsThePassingHoldsGoOnlyOnceTheNewOnesAnswered) {
    standby(m);
    attesa.altroRuolo(true, m);
    std::set<std::uint32_t> tenuteMentreFinisce;
    apri(m);
    attesa.vadoInStop();
    attesa.sessioneChiusa([this, &tenuteMentreFinisce] {
        attesa.ruoloFermato();
        tenuteMentreFinisce = alimentazione.tenute;
    });
    EXPECT_EQ(tenuteMentreFinisce, (std::set<std::uint32_t>{1, 2}));
    EXPECT_EQ(alimentazione.tenute, (std::set<std::uint32_t>{1, 2, 3, 4}));
    svuota();
    EXPECT_EQ(alimentazione.tenute, (std::set<std::uint32_t>{3, 4}));
    const auto righe = testi(log);
    ASSERT_GE(righe.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(righe.end() - 4, righe.end()),
              (std::vector<std::string>{"Standby: blocco dello stop preso (Mac acceso, 3)",
                                        "Standby: blocco dello stop preso (schermo acceso, 4)",
                                        "Blocco dello stop lasciato (1)", "Blocco dello stop lasciato (2)"}));
}

// A slow login manager answers the holds of a standby that follows a return
// late and in any order, or after the standby is over: the holds kept in
// passing from the return (1, 2) and the new ones (3, 4) are let go as soon as
// nothing needs them, so that the machine can sleep again.
struct RisposteLente {
    const char* nome;
    std::function<void(class AttesaLenta&)> poi;
    std::set<std::uint32_t> tenute;
};

void PrintTo(const RisposteLente& caso, std::ostream* os) { *os << caso.nome; }

class AttesaLenta : public AttesaSchermoTest, public ::testing::WithParamInterface<RisposteLente> {
public:
    void SetUp() override {
        AttesaSchermoTest::SetUp();
        standby(m);
        attesa.altroRuolo(true, m);
        alimentazione.lenta = true;
        standby(m);
    }
    void rispondi(std::uint32_t id, bool preso = true) {
        alimentazione.rispondi(id, preso);
        svuota();
    }
};

TEST_P(AttesaLenta, NoHoldOutlivesItsNeed) {
    ASSERT_TRUE(attesa.staAspettando());
    ASSERT_EQ(alimentazione.tenute, (std::set<std::uint32_t>{1, 2, 3, 4}));
    GetParam().poi(*this);
    EXPECT_EQ(alimentazione.tenute, GetParam().tenute);
}

INSTANTIATE_TEST_SUITE_P(
    Ordini, AttesaLenta,
    ::testing::Values(
        RisposteLente{"InOrder", [](AttesaLenta& t) { t.rispondi(3), t.rispondi(4); }, {3, 4}},
        RisposteLente{"OutOfOrder", [](AttesaLenta& t) { t.rispondi(4), t.rispondi(3); }, {3, 4}},
        RisposteLente{"OneRefused", [](AttesaLenta& t) { t.rispondi(4, false), t.rispondi(3); }, {3}},
        RisposteLente{"WaitEndsBeforeAnyAnswer", [](AttesaLenta& t) { t.esci(), t.rispondi(4), t.rispondi(3); }, {}},
        RisposteLente{"WaitEndsBetweenTheAnswers", [](AttesaLenta& t) { t.rispondi(4), t.esci(), t.rispondi(3); },
                      {}},
        RisposteLente{"DurationEndsBeforeAnyAnswer", [](AttesaLenta& t) { t.passa(3600s), t.rispondi(3); }, {}},
        // Back again: awake through the new session on what the return kept.
        RisposteLente{"TheAwaitedMachineIsBackFirst",
                      [](AttesaLenta& t) { t.attesa.altroRuolo(true, t.m), t.rispondi(3), t.rispondi(4); }, {1, 2}},
        RisposteLente{"BackAndItsSessionEnds",
                      [](AttesaLenta& t) {
                          t.attesa.altroRuolo(true, t.m), t.rispondi(4), t.attesa.ruoloFermato(), t.rispondi(3);
                      },
                      {}},
        RisposteLente{"QuittingFirst", [](AttesaLenta& t) { t.attesa.chiusura(), t.rispondi(3), t.rispondi(4); }, {}},
        RisposteLente{"AnotherStandbyFirst",
                      [](AttesaLenta& t) {
                          t.attesa.altroRuolo(true, t.m), t.standby(t.m);
                          t.rispondi(3), t.rispondi(6), t.rispondi(5), t.rispondi(4);
                      },
                      {5, 6}}),
    [](const ::testing::TestParamInfo<RisposteLente>& info) { return std::string(info.param.nome); });

// Another window in front ends the wait only after a press in the last 3 s:
// pointer motion is no gesture, and lockers and savers do not count.
TEST_F(AttesaSchermoTest, AnActivationEndsTheWaitOnlyWithARecentPress) {
    struct Caso {
        std::optional<std::string> classe;
        bool bloccato;
        double gesto;
        std::string riga;
        bool finita;
    };
    const double mai = std::numeric_limits<double>::infinity();
    const std::vector<Caso> casi = {
        {"I3lock", false, 0.5, "Standby: davanti I3lock (blocco o salvaschermo): continuo ad aspettare", false},
        {"Firefox", true, 0.5,
         "Standby: un'app passa davanti con lo schermo bloccato o spento: continuo ad aspettare", false},
        {"Firefox", false, mai, "Standby: davanti Firefox, ma nessuno usa il Mac (ultimo gesto: mai): continuo ad "
                                "aspettare",
         false},
        {"Firefox", false, 7.9, "Standby: davanti Firefox, ma nessuno usa il Mac (ultimo gesto: 7 s fa): continuo "
                                "ad aspettare",
         false},
        {std::nullopt, false, 2.0,
         "Standby finito: un'altra app è passata davanti (?); Mac di Ada non si aspetta più, questo Mac torna libero",
         true},
    };
    AttesaSchermo::SuApp davanti;
    attesa.osservaApp = [&](AttesaSchermo::SuApp su) {
        davanti = std::move(su);
        return std::make_shared<int>(0);
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.riga);
        attesa.schermoBloccato = [&] { return caso.bloccato; };
        attesa.secondiDallUltimoGesto = [&] { return caso.gesto; };
        if (!attesa.staAspettando()) standby(m);
        ASSERT_TRUE(davanti);
        davanti(1, caso.classe);
        EXPECT_EQ(testi(log).back(), caso.riga);
        EXPECT_EQ(attesa.staAspettando(), !caso.finita);
    }
}

TEST_F(AttesaSchermoTest, ARefusedHoldIsSaidAndTheWaitGoesOn) {
    modo = ModoAttesa::inSicurezza;
    alimentazione.rifiuta = true;
    standby(m);
    EXPECT_TRUE(attesa.staAspettando());
    EXPECT_EQ(alimentazione.chieste.size(), 1u);
    EXPECT_TRUE(alimentazione.tenute.empty());
    EXPECT_EQ(testi(log).back(), "⚠️ Standby: il sistema non concede il blocco dello stop (Mac)");
}

TEST_F(AttesaSchermoTest, QuittingLetsEverythingGoWithoutResuming) {
    standby(m);
    attesa.chiusura();
    EXPECT_TRUE(alimentazione.tenute.empty());
    EXPECT_EQ(riprese, 0);
    EXPECT_EQ(chiusure, 1);
    const auto righe = testi(log);
    EXPECT_NE(std::find(righe.begin(), righe.end(), "Standby finito: Orvanto si chiude (Mac di Ada non si aspetta più)"),
              righe.end());
}

} // namespace
} // namespace orvanto
