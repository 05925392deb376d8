#include "control/Attuatore.hpp"

#include "control/MessaggiDiProva.hpp"
#include "control/SchermiEstesi.hpp"
#include "control/Tocco.hpp"
#include "peer/Messaggio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/RecordingEventPoster.hpp"
#include "platform/input/WireKeyCodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Posted = RecordingEventPoster::Posted;
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();

Messaggio movimento(float x, float y) { return prova::messaggio(TipoMessaggio::movimento, 0, 0, 0, x, y); }
Messaggio pulsante(std::uint16_t codice, bool giu) { return prova::messaggio(TipoMessaggio::pulsante, giu, codice, 0, 3, 4); }
Messaggio tasto(std::uint16_t codice, bool giu) { return prova::messaggio(TipoMessaggio::tasto, giu, codice); }
Messaggio modificatori(std::uint16_t codice, bool giu) { return prova::messaggio(TipoMessaggio::modificatori, giu, codice); }
Messaggio rotella(float a, float b) { return prova::messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, a, b); }
Messaggio tocco(SottotipoTocco fase, float x = 0, float y = 0, std::uint8_t giu = 0, float b = 0) {
    return prova::messaggio(TipoMessaggio::tocco, giu, static_cast<std::uint16_t>(fase), 0, x, y, 0, b);
}

Posted muovi(int x, int y) { return Posted::move(x, y); }
Posted bottone(int numero, bool giu) { return Posted::press(Posted::Kind::button, numero, giu); }
Posted clic(int numero) { return bottone(numero, true); }
Posted tastoX(int keycode, bool giu) { return Posted::press(Posted::Kind::key, keycode, giu); }

// Two monitors as the two-server tests have them: 1920×1080 and 1280×1024
// right of it.
const std::vector<DisplayInfo> dueMonitor{prova::monitor(1, 0, 0, 1920, 1080, true), prova::monitor(2, 1920, 0, 1280, 1024, false)};

class AttuatoreSuRegistratore : public testing::Test {
protected:
    AttuatoreSuRegistratore() {
        monitor->set(dueMonitor);
        shift = *tasti->keycode(56);
        a = *tasti->keycode(0);
        maiuscole = *tasti->keycode(57);
    }

    Attuatore& attuatore() {
        if (!attuatore_) {
            attuatore_.emplace(Attuatore::Collegamenti{poster, tasti, monitor, &coda});
            poster->clearPosted();
        }
        return *attuatore_;
    }
    std::vector<Posted> esegui(std::initializer_list<Messaggio> messaggi) {
        poster->clearPosted();
        for (const auto& m : messaggi) attuatore().esegui(m);
        return poster->posted();
    }

    MainQueue coda;
    std::shared_ptr<RecordingEventPoster> poster = std::make_shared<RecordingEventPoster>();
    std::shared_ptr<WireKeyCodes> tasti = WireKeyCodes::compiled("us");
    std::shared_ptr<FakeDisplays> monitor = std::make_shared<FakeDisplays>();
    std::uint8_t shift = 0, a = 0, maiuscole = 0;

private:
    std::optional<Attuatore> attuatore_;
};

TEST_F(AttuatoreSuRegistratore, EachRecordPostsWhatItSays) {
    struct Caso {
        const char* come;
        std::vector<Messaggio> messaggi;
        std::vector<Posted> attesi;
    };
    const std::vector<Caso> casi{
        {"a move", {movimento(100, 200)}, {muovi(100, 200)}},
        {"a move to a fraction of a pixel", {movimento(100.7f, 200.2f)}, {muovi(100, 200)}},
        {"a move not finite", {movimento(nanf, 5), movimento(5, INFINITY)}, {}},
        {"left, right and middle", {pulsante(0, true), pulsante(0, false), pulsante(1, true), pulsante(1, false), pulsante(2, true), pulsante(2, false)},
         {clic(1), bottone(1, false), clic(3), bottone(3, false), clic(2), bottone(2, false)}},
        {"an unknown button is the left one", {pulsante(9, true)}, {clic(1)}},
        {"a key down and up", {tasto(0, true), tasto(0, false)}, {tastoX(a, true), tastoX(a, false)}},
        {"a key-up for a key not held here", {tasto(0, false), modificatori(56, false)}, {}},
        {"a code with no key", {tasto(0xFFFF, true), tasto(130, true)}, {}},
        {"Shift through its modifier record", {modificatori(56, true), modificatori(56, false)}, {tastoX(shift, true), tastoX(shift, false)}},
        {"a modifier record without a key changes nothing", {modificatori(0, true)}, {}},
        {"the edge puts the pointer where control enters", {prova::messaggio(TipoMessaggio::confine, 1, 0, 0, 1, 540)}, {muovi(1, 540)}},
        {"a record of another kind", {prova::messaggio(TipoMessaggio::battito, 1, 3, 0, 1, 1, 1, 1)}, {}},
    };
    for (const auto& c : casi) {
        std::vector<Posted> avuti;
        poster->clearPosted();
        for (const auto& m : c.messaggi) attuatore().esegui(m);
        EXPECT_EQ(poster->posted(), c.attesi) << c.come;
        attuatore().rilasciaTutto();
    }
}

TEST_F(AttuatoreSuRegistratore, PointsOffTheMonitorsStayOnTheDesksEdge) {
    struct Caso {
        float x, y;
        Posted atteso;
    };
    for (auto [x, y, atteso] : {Caso{1e9f, 500, muovi(3199, 500)}, Caso{-1e9f, 500, muovi(0, 500)},
                                Caso{5000, 5000, muovi(3199, 1023)}, Caso{2500, 1050, muovi(2500, 1023)},
                                Caso{1900, -1e9f, muovi(1900, 0)}, Caso{2500, 100, muovi(2500, 100)}})
        EXPECT_EQ(esegui({movimento(x, y)}), std::vector{atteso}) << x << ", " << y;
}

TEST_F(AttuatoreSuRegistratore, GlobalPointsStartAtThePrimaryMonitorsCorner) {
    monitor->set({prova::monitor(1, 0, 0, 1920, 1080, false), prova::monitor(2, 1920, 0, 1280, 1024, true)});
    EXPECT_EQ(esegui({movimento(10, 10)}), std::vector{muovi(1930, 10)});
    EXPECT_EQ(esegui({movimento(-1910, 1070)}), std::vector{muovi(10, 1070)}) << "the other monitor lies left of it";
}

TEST_F(AttuatoreSuRegistratore, AChangeOfTheMonitorsIsFollowed) {
    attuatore();
    monitor->change({prova::monitor(1, 0, 0, 1920, 1080, true)});
    coda.drain();
    EXPECT_EQ(esegui({movimento(2500, 100)}), std::vector{muovi(1919, 100)});
}

TEST_F(AttuatoreSuRegistratore, ScrollIsSummedIntoWheelClicksAndBounded) {
    auto scatti = [](int bottone, int n) {
        std::vector<Posted> attesi;
        for (int i = 0; i < n; ++i) attesi.insert(attesi.end(), {clic(bottone), RecordingEventPoster::Posted::press(Posted::Kind::button, bottone, false)});
        return attesi;
    };
    EXPECT_EQ(esegui({rotella(25, 0)}), scatti(4, 2)) << "25 points up: two clicks, 5 kept";
    EXPECT_EQ(esegui({rotella(5, 0)}), scatti(4, 1)) << "the 5 kept and 5 more";
    EXPECT_EQ(esegui({rotella(-4, 0), rotella(-6, 0)}), scatti(5, 1));
    EXPECT_EQ(esegui({rotella(0, 12)}), scatti(6, 1));
    EXPECT_EQ(esegui({rotella(0, -22)}), scatti(7, 2)) << "the 2 kept from before count against it";
    EXPECT_EQ(esegui({rotella(1e9f, 0)}), scatti(4, 50)) << "at most 50 clicks, the rest dropped";
    EXPECT_EQ(esegui({rotella(0, -1e9f)}), scatti(7, 50));
    EXPECT_EQ(esegui({rotella(nanf, INFINITY), rotella(9, 0)}), std::vector<Posted>{}) << "nothing kept from the huge ones";
}

// Caps Lock and Num Lock are tapped only to bring the lock to the state
// sent, read in the modifier each one turns here.
TEST_F(AttuatoreSuRegistratore, ALockIsTappedOnlyToChangeIt) {
    struct Caso {
        std::uint16_t codice;
        std::uint16_t maschera;
    };
    for (auto [codice, maschera] : {Caso{57, 0x2}, Caso{71, 0x10}}) {
        const std::uint8_t tastoDelBlocco = *tasti->keycode(codice);
        const std::vector tocco{tastoX(tastoDelBlocco, true), tastoX(tastoDelBlocco, false)};
        poster->setPointer(PointerState{0, 0, 0});
        EXPECT_EQ(esegui({modificatori(codice, true)}), tocco) << codice;
        poster->setPointer(PointerState{0, 0, std::uint16_t(maschera | 0x1)});
        EXPECT_EQ(esegui({modificatori(codice, true)}), std::vector<Posted>{}) << codice << ": already locked";
        EXPECT_EQ(esegui({modificatori(codice, false)}), tocco) << codice;
        poster->setPointer(PointerState{0, 0, std::uint16_t(0xff & ~maschera)});
        EXPECT_EQ(esegui({modificatori(codice, false)}), std::vector<Posted>{}) << codice << ": not locked, whatever else is";
    }
    EXPECT_EQ(attuatore().premuti(), (std::pair{0, 0}));
}

TEST_F(AttuatoreSuRegistratore, ReleasingEverythingLetsGoOfWhatItHolds) {
    esegui({modificatori(56, true), tasto(0, true), pulsante(1, true)});
    EXPECT_EQ(attuatore().premuti(), (std::pair{2, 1}));
    EXPECT_EQ(esegui({prova::messaggio(TipoMessaggio::rilasciaTutto)}),
              (std::vector{bottone(3, false), tastoX(a, false), tastoX(shift, false)}));
    EXPECT_EQ(attuatore().premuti(), (std::pair{0, 0}));
    EXPECT_EQ(esegui({prova::messaggio(TipoMessaggio::rilasciaTutto)}), std::vector<Posted>{}) << "nothing is held any more";

    esegui({tasto(0, true)});
    EXPECT_EQ(esegui({prova::messaggio(TipoMessaggio::confine, 0)}), std::vector{tastoX(a, false)}) << "control came back";
    EXPECT_EQ(esegui({tasto(0, false)}), std::vector<Posted>{}) << "already released";
}

// What XTest holds may be another client's: only the launch lets go of
// what a killed run of ours held (MotoreControllo::rilasciaRimastiPremuti).
TEST_F(AttuatoreSuRegistratore, ANewInjectorLetsGoOfNothingXTestHolds) {
    poster->setHeld({{shift}, {1}});
    Attuatore nuovo({poster, tasti, monitor, &coda});
    EXPECT_EQ(poster->posted(), std::vector<Posted>{});
}

TEST_F(AttuatoreSuRegistratore, AnInjectorThatGoesLetsGoFirst) {
    {
        Attuatore breve({poster, tasti, monitor, &coda});
        breve.esegui(tasto(0, true));
        poster->clearPosted();
    }
    EXPECT_EQ(poster->posted(), std::vector{tastoX(a, false)});
}

// A device's screen session owns touches only: the pointer is not its to
// move or click outside them.
TEST_F(AttuatoreSuRegistratore, WithADeviceSetOnlyItsKindsOfRecordAct) {
    attuatore().impostaDispositivo("iPad");
    EXPECT_EQ(esegui({movimento(10, 10), pulsante(0, true), prova::messaggio(TipoMessaggio::confine, 1, 0, 0, 5, 5),
                      prova::messaggio(TipoMessaggio::confine, 0)}),
              std::vector<Posted>{});
    EXPECT_EQ(attuatore().scartati(), 4);
    EXPECT_EQ(esegui({tasto(0, true), rotella(10, 0), modificatori(56, true), prova::messaggio(TipoMessaggio::rilasciaTutto)}),
              (std::vector{tastoX(a, true), clic(4), bottone(4, false), tastoX(shift, true), tastoX(a, false),
                           tastoX(shift, false)}));
    attuatore().impostaDispositivo(std::nullopt);
    EXPECT_EQ(esegui({movimento(10, 10)}), std::vector{muovi(10, 10)});
}

class TocchiSulRegistratore : public AttuatoreSuRegistratore {
protected:
    TocchiSulRegistratore() {
        SchermiEstesi::condiviso().impostaBordiDi([](std::uint32_t display) {
            return display == 2 ? Rettangolo{1920, 0, 1280, 1024} : Rettangolo{};
        });
        SchermiEstesi::condiviso().registra("iPad", [this] { return display; });
        poster->setPointer(PointerState{700, 300, 0});
        attuatore().impostaDispositivo("iPad");
        attuatore().impostaSuPrimoTocco([this] { ++primi; });
        attuatore().impostaSuToccoSenzaSchermo([this] { ++senzaSchermo; });
    }
    ~TocchiSulRegistratore() override { SchermiEstesi::condiviso().rimuovi("iPad"); }

    std::optional<std::uint32_t> display = 2;
    int primi = 0, senzaSchermo = 0;
};

TEST_F(TocchiSulRegistratore, ATouchBorrowsTheCursorAndGivesItBack) {
    EXPECT_EQ(esegui({tocco(SottotipoTocco::inizio), tocco(SottotipoTocco::muovi, 0.5f, 0.5f),
                      tocco(SottotipoTocco::pulsante, 1, 1, 1, 0.7f), tocco(SottotipoTocco::fine)}),
              (std::vector{muovi(2560, 512), muovi(3199, 1023), clic(3), bottone(3, false), muovi(700, 300)}));
    EXPECT_EQ(attuatore().premuti(), (std::pair{0, 0}));
    EXPECT_EQ(primi, 1);

    poster->setPointer(PointerState{100, 100, 0});
    esegui({tocco(SottotipoTocco::inizio), tocco(SottotipoTocco::muovi, 0, 0)});
    poster->setPointer(PointerState{2000, 10, 0});
    EXPECT_EQ(esegui({tocco(SottotipoTocco::inizio), tocco(SottotipoTocco::fine)}), std::vector{muovi(100, 100)})
        << "back where the first touch of the series found it";
    EXPECT_EQ(primi, 1) << "once per device";
    EXPECT_EQ(esegui({tocco(SottotipoTocco::muovi, 0.5f, 0.5f), tocco(static_cast<SottotipoTocco>(9))}), std::vector<Posted>{})
        << "no touch under way";
}

TEST_F(TocchiSulRegistratore, ATouchWithoutAScreenIsReportedOnce) {
    display = 0;
    EXPECT_EQ(esegui({tocco(SottotipoTocco::inizio), tocco(SottotipoTocco::muovi, 0.5f, 0.5f), tocco(SottotipoTocco::inizio)}),
              std::vector<Posted>{});
    EXPECT_EQ(senzaSchermo, 1);
    attuatore().impostaDispositivo("iPad");
    esegui({tocco(SottotipoTocco::inizio)});
    EXPECT_EQ(senzaSchermo, 2) << "again for the next session";
}

TEST(Tocco, NormalisedPointsLandOnTheScreen) {
    const Rettangolo r{100, 0, 200, 100};
    EXPECT_EQ(Tocco::punto(0.5, 0.5, r), (Punto{200, 50}));
    EXPECT_EQ(Tocco::punto(1, 1, r), (Punto{299, 99}));
    EXPECT_EQ(Tocco::punto(-1, 2, r), (Punto{100, 99}));
    EXPECT_EQ(Tocco::punto(NAN, 0, r), std::nullopt);
    EXPECT_EQ(Tocco::punto(0, 0, {0, 0, 0, 100}), std::nullopt);
}

TEST(SchermiEstesi, ADeviceHasBoundsOnlyWithADisplayThatHasAnArea) {
    SchermiEstesi registro;
    registro.impostaBordiDi([](std::uint32_t d) { return d == 7 ? Rettangolo{1920, 0, 800, 600} : Rettangolo{5, 5, 0, 10}; });
    std::optional<std::uint32_t> display = 7;
    registro.registra("a", [&] { return display; });
    registro.registra("b", [] { return std::optional<std::uint32_t>(3); });
    EXPECT_EQ(registro.conteggio(), 2);
    EXPECT_EQ(registro.bordi("a"), (Rettangolo{1920, 0, 800, 600}));
    EXPECT_EQ(registro.bordi("b"), std::nullopt) << "no area";
    EXPECT_EQ(registro.bordi("c"), std::nullopt) << "not registered";
    display = 0;
    EXPECT_EQ(registro.bordi("a"), std::nullopt);
    display.reset();
    EXPECT_EQ(registro.bordi("a"), std::nullopt);
    registro.registra("a", [] { return std::optional<std::uint32_t>(7); });
    EXPECT_EQ(registro.bordi("a"), (Rettangolo{1920, 0, 800, 600})) << "replaced";
    registro.rimuovi("a");
    EXPECT_EQ(registro.bordi("a"), std::nullopt);
    EXPECT_EQ(registro.conteggio(), 1);
}

TEST(Attuatore, OpeningTheSettingsCallsTheHookOfTheWindows) {
    Attuatore::apriImpostazioniAccessibilita();
    int aperture = 0;
    Attuatore::impostaAperturaImpostazioni([&] { ++aperture; });
    Attuatore::apriImpostazioniAccessibilita();
    Attuatore::impostaAperturaImpostazioni({});
    EXPECT_EQ(aperture, 1);
}

// The answer is kept for a second on one connection to DISPLAY: each case
// runs in a process of its own.
TEST(Attuatore, TrustedWhereTheDisplayOffersXTest) {
    TestXServer con(TestXServer::Kind::xvfb, "640x480x24");
    if (!con.running()) GTEST_SKIP() << con.failure();
    TestXServer senza(TestXServer::Kind::xvfb, "640x480x24", {"-extension", "XTEST"});
    if (!senza.running()) GTEST_SKIP() << senza.failure();
    struct Caso {
        const char* display;
        bool concessa;
    };
    for (auto [display, concessa] : {Caso{con.name().c_str(), true}, Caso{senza.name().c_str(), false}, Caso{nullptr, false}})
        EXPECT_EXIT(
            {
                if (display)
                    ::setenv("DISPLAY", display, 1);
                else
                    ::unsetenv("DISPLAY");
                const bool prima = Attuatore::accessibilitaConcessa();
                std::exit(prima == concessa && Attuatore::accessibilitaConcessa() == concessa ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (display ? display : "no display");
}

} // namespace
} // namespace orvanto
