#include "control/Intercettatore.hpp"

#include "control/Attuatore.hpp"
#include "control/MessaggiDiProva.hpp"
#include "control/TendinaRegistrata.hpp"
#include "foundation/L10n.hpp"
#include "peer/Messaggio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/input/FakeActiveWindow.hpp"
#include "platform/input/FakeRawInput.hpp"
#include "platform/input/RecordingEventPoster.hpp"
#include "platform/input/RecordingEventTap.hpp"
#include "platform/input/WireKeyCodes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvanto {
namespace {

using Chiamata = RecordingEventTap::Call;
constexpr std::uint32_t shiftF = 0x20000, controlF = 0x40000, altF = 0x80000, bloccoF = 0x10000;

std::string descrivi(const Messaggio& m) {
    return std::to_string(int(m.tipo)) + " giu " + std::to_string(m.giu) + " codice " + std::to_string(m.codice) +
           " flag " + std::to_string(m.flag) + " (" + std::to_string(m.x) + ", " + std::to_string(m.y) + ") a " +
           std::to_string(m.a) + " b " + std::to_string(m.b);
}

using prova::messaggio;

std::vector<std::string> descritti(const std::vector<Messaggio>& messaggi) {
    std::vector<std::string> testi;
    for (const auto& m : messaggi) testi.push_back(descrivi(m));
    return testi;
}

// A desk of one 1920×1080 monitor, the other computer's one 1920×1080
// screen; the pointer stands where the test puts it.
struct Banco {
    Banco() {
        monitor->set({prova::monitor(1, 0, 0, 1920, 1080, true)});
        intercettatore.impostaManda([this](const Messaggio& m) { mandati.push_back(m); });
        intercettatore.impostaSuNota([this](const std::string& nota) { note.push_back(nota); });
        intercettatore.impostaSuPassaggio([this](bool via) { passaggi.push_back(via); });
        intercettatore.impostaSuStacco([this] { ++stacchi; });
        ctrl = *tasti->keycode(59);
        alt = *tasti->keycode(58);
        super = *tasti->keycode(55);
        shift = *tasti->keycode(56);
        maiuscole = *tasti->keycode(57);
        a = *tasti->keycode(0);
    }

    void accendi() {
        ASSERT_TRUE(intercettatore.accendi(1920, 1080));
        note.clear();
    }
    // One relative move with the pointer, queried, at (x, y) after it.
    void muovi(double x, double y, double dx, std::uint32_t tempo, std::uint16_t maschera = 0) {
        tap->setPointer(PointerState{std::int32_t(x), std::int32_t(y), maschera});
        input->motion(dx, 0, tempo);
    }
    // On the edge, pushes of `passo` summing to `totale`, 50 ms apart.
    void spingi(double totale, double passo = 5, double x = 1919) {
        muovi(x, 540, 0, tempo);
        for (double fatto = 0; fatto < totale - 1e-9; fatto += passo) muovi(x, 540, std::min(passo, totale - fatto), tempo += 50);
        coda.drain();
    }
    void passa() {
        spingi(45);
        ASSERT_TRUE(intercettatore.diLa());
        mandati.clear();
        note.clear();
        passaggi.clear();
        tap->clearCalls();
    }
    void tasto(std::uint8_t keycode, bool giu) { input->key(keycode, giu, tempo += 10); }

    MainQueue coda;
    std::shared_ptr<FakeRawInput> input = std::make_shared<FakeRawInput>();
    std::shared_ptr<RecordingEventTap> tap = std::make_shared<RecordingEventTap>();
    std::shared_ptr<WireKeyCodes> tasti = WireKeyCodes::compiled("us");
    std::shared_ptr<FakeActiveWindow> finestre = std::make_shared<FakeActiveWindow>();
    std::shared_ptr<FakeDisplays> monitor = std::make_shared<FakeDisplays>();
    std::shared_ptr<TendinaRegistrata> tendina = std::make_shared<TendinaRegistrata>();
    std::vector<Messaggio> mandati;
    std::vector<std::string> note;
    std::vector<bool> passaggi;
    int stacchi = 0;
    std::uint32_t tempo = 1000;
    std::uint8_t ctrl = 0, alt = 0, super = 0, shift = 0, maiuscole = 0, a = 0;
    // Last: switched off, it still tells what it does.
    Intercettatore intercettatore{{input, tap, tasti, finestre, monitor, tendina, &coda}};
};

class IntercettatoreSuFinti : public testing::Test, protected Banco {};

TEST_F(IntercettatoreSuFinti, APushThroughTheEdgeHandsOverOnlyWhenItIsOne) {
    struct Passo {
        double x;
        double dx;
        std::uint32_t dopo; // ms after the previous move
        std::uint16_t maschera = 0;
    };
    struct Caso {
        const char* come;
        BordoDiUscita bordo;
        std::vector<Passo> passi;
        bool passa;
    };
    auto ripeti = [](std::vector<Passo> passi, int volte, Passo passo) {
        passi.insert(passi.end(), volte, passo);
        return passi;
    };
    const std::vector<Passo> sulBordo{{1919, 0, 0}};
    const std::vector<Caso> casi{
        {"45 px in steps of 5", BordoDiUscita::destro, ripeti(sulBordo, 9, {1919, 5, 50}), true},
        {"45 px at once", BordoDiUscita::destro, ripeti(sulBordo, 1, {1919, 45, 50}), true},
        {"44.9 px", BordoDiUscita::destro, ripeti(ripeti(sulBordo, 8, {1919, 5, 50}), 1, {1919, 4.9, 50}), false},
        {"in the zone, two pixels from the edge", BordoDiUscita::destro, ripeti({{1918, 0, 0}}, 9, {1918, 5, 50}), true},
        {"three pixels from the edge is outside the zone", BordoDiUscita::destro, ripeti({{1917, 0, 0}}, 9, {1917, 5, 50}), false},
        {"exactly 0.6 s apart", BordoDiUscita::destro, ripeti(sulBordo, 9, {1919, 5, 600}), true},
        {"a longer pause restarts the sum", BordoDiUscita::destro,
         ripeti(ripeti(ripeti(sulBordo, 5, {1919, 5, 50}), 1, {1919, 5, 601}), 3, {1919, 5, 50}), false},
        {"a drag restarts the sum", BordoDiUscita::destro,
         ripeti(ripeti(ripeti(sulBordo, 5, {1919, 5, 50}), 1, {1919, 5, 50, 0x100}), 4, {1919, 5, 50}), false},
        {"leaving the zone restarts the sum", BordoDiUscita::destro,
         ripeti(ripeti(ripeti(sulBordo, 5, {1919, 5, 50}), 1, {1900, -19, 50}), 4, {1919, 5, 50}), false},
        {"inward moves do not push", BordoDiUscita::destro, ripeti(sulBordo, 9, {1919, -5, 50}), false},
        {"a move of more than 200 px is ignored", BordoDiUscita::destro,
         ripeti(ripeti(sulBordo, 1, {1919, 201, 50}), 8, {1919, 5, 50}), false},
        {"a 200 px move is a push", BordoDiUscita::destro, ripeti(sulBordo, 1, {1919, 200, 50}), true},
        {"a jump onto the edge", BordoDiUscita::destro, {{900, 0, 0}, {1919, 150, 50}}, false},
        {"absolute positions in the zone", BordoDiUscita::destro, ripeti({}, 9, {1919, 1919, 50}), false},
        {"left edge, leftwards", BordoDiUscita::sinistro, ripeti({{0, 0, 0}}, 9, {0, -5, 50}), true},
        {"left edge, rightwards", BordoDiUscita::sinistro, ripeti({{0, 0, 0}}, 9, {0, 5, 50}), false},
        {"right edge with the left one set", BordoDiUscita::sinistro, ripeti(sulBordo, 9, {1919, 5, 50}), false},
    };
    for (const auto& c : casi) {
        Banco t;
        t.intercettatore.impostaBordo(c.bordo);
        ASSERT_TRUE(t.intercettatore.accendi(1920, 1080));
        for (const auto& p : c.passi) t.muovi(p.x, 540, p.dx, t.tempo += p.dopo, p.maschera);
        t.coda.drain();
        EXPECT_EQ(t.intercettatore.diLa(), c.passa) << c.come;
    }
}

// The pointer is queried when a motion is read, which may be after the
// button that made it a drag was let go: the button's own events say.
TEST_F(IntercettatoreSuFinti, ADragIsToldByItsButtonsEventsNotByALateQuery) {
    accendi();
    muovi(1919, 540, 0, tempo);
    input->button(1, true, tempo += 10);
    for (int i = 0; i < 9; ++i) muovi(1919, 540, 5, tempo += 50);
    input->button(1, false, tempo += 10);
    coda.drain();
    EXPECT_FALSE(intercettatore.diLa());
    spingi(45);
    EXPECT_TRUE(intercettatore.diLa()) << "let go, pushes count again";
}

TEST_F(IntercettatoreSuFinti, TheHandOverGrabsHidesVeilsAndTellsTheOtherSide) {
    accendi();
    finestre->set(FrontWindow{77, 4242, "editor", "Editor"});
    spingi(45, 5);
    ASSERT_TRUE(intercettatore.diLa());
    EXPECT_EQ(tap->calls(), (std::vector<Chiamata>{{Chiamata::Kind::grab}, {Chiamata::Kind::hideCursor}}));
    EXPECT_TRUE(tendina->visibile);
    ASSERT_EQ(mandati.size(), 1u);
    EXPECT_EQ(descrivi(mandati[0]), descrivi(messaggio(TipoMessaggio::confine, 1, 0, 0, 1, 540)));
    EXPECT_EQ(passaggi, std::vector{true});
    EXPECT_EQ(note, std::vector{L10n::text("pcl.controllo.passato.all.altro")});
    intercettatore.scriviEtichetta("Stai comandando Studio");
    EXPECT_EQ(tendina->etichetta, "Stai comandando Studio");
}

TEST_F(IntercettatoreSuFinti, TheHeightCarriesOverAndTheLeftEdgeEntersOnTheFarRight) {
    monitor->set({prova::monitor(1, 0, 0, 1440, 900, true)});
    intercettatore.impostaBordo(BordoDiUscita::sinistro);
    ASSERT_TRUE(intercettatore.accendi(1920, 1080));
    tap->setPointer(PointerState{0, 450, 0});
    input->motion(0, 0, tempo);
    input->motion(-45, 0, tempo += 10);
    coda.drain();
    ASSERT_EQ(mandati.size(), 1u);
    EXPECT_EQ(descrivi(mandati[0]), descrivi(messaggio(TipoMessaggio::confine, 1, 0, 0, 1918, 540)));
}

TEST_F(IntercettatoreSuFinti, AFarScreenOfAPointOrLessKeepsControlHere) {
    ASSERT_TRUE(intercettatore.accendi(1, 1080));
    spingi(90);
    EXPECT_FALSE(intercettatore.diLa());
    EXPECT_TRUE(mandati.empty());
}

TEST_F(IntercettatoreSuFinti, AwayEachEventBecomesItsRecord) {
    struct Caso {
        const char* come;
        std::function<void(Banco&)> eventi;
        std::vector<Messaggio> attesi;
    };
    const float x = 1, y = 540;
    const std::vector<Caso> casi{
        {"a move", [](auto& t) { t.input->motion(10, 5, t.tempo += 10); },
         {messaggio(TipoMessaggio::movimento, 0, 0, 0, 11, 545)}},
        {"a key", [](auto& t) { t.tasto(t.a, true), t.tasto(t.a, false); },
         {messaggio(TipoMessaggio::tasto, 1, 0), messaggio(TipoMessaggio::tasto, 0, 0)}},
        {"a key pressed again while held is not sent", [](auto& t) { t.tasto(t.a, true), t.tasto(t.a, true); },
         {messaggio(TipoMessaggio::tasto, 1, 0)}},
        {"a key with no wire code", [](auto& t) { t.tasto(255, true), t.tasto(255, false); }, {}},
        {"Shift and a key under it",
         [](auto& t) { t.tasto(t.shift, true), t.tasto(t.a, true), t.tasto(t.a, false), t.tasto(t.shift, false); },
         {messaggio(TipoMessaggio::modificatori, 1, 56, shiftF), messaggio(TipoMessaggio::tasto, 1, 0, shiftF),
          messaggio(TipoMessaggio::tasto, 0, 0, shiftF), messaggio(TipoMessaggio::modificatori, 0, 56, 0)}},
        {"Num Lock: the same",
         [](auto& t) {
             const std::uint8_t numerico = *t.tasti->keycode(71);
             t.tasto(numerico, true), t.tasto(numerico, false), t.tasto(numerico, true), t.tasto(numerico, false);
         },
         {messaggio(TipoMessaggio::modificatori, 1, 71), messaggio(TipoMessaggio::modificatori, 0, 71)}},
        {"Caps Lock: one record per press, with the lock",
         [](auto& t) { t.tasto(t.maiuscole, true), t.tasto(t.maiuscole, false), t.tasto(t.maiuscole, true), t.tasto(t.maiuscole, false); },
         {messaggio(TipoMessaggio::modificatori, 1, 57, bloccoF), messaggio(TipoMessaggio::modificatori, 0, 57, 0)}},
        {"left, right and middle buttons",
         [](auto& t) {
             for (int b : {1, 3, 2}) t.input->button(b, true, t.tempo += 600), t.input->button(b, false, t.tempo += 10);
         },
         {messaggio(TipoMessaggio::pulsante, 1, 0, 0, x, y, 1), messaggio(TipoMessaggio::pulsante, 0, 0, 0, x, y, 1),
          messaggio(TipoMessaggio::pulsante, 1, 1, 0, x, y, 1), messaggio(TipoMessaggio::pulsante, 0, 1, 0, x, y, 1),
          messaggio(TipoMessaggio::pulsante, 1, 2, 0, x, y, 1), messaggio(TipoMessaggio::pulsante, 0, 2, 0, x, y, 1)}},
        {"a double click",
         [](auto& t) { for (int i = 0; i < 2; ++i) t.input->button(1, true, t.tempo += 100), t.input->button(1, false, t.tempo += 50); },
         {messaggio(TipoMessaggio::pulsante, 1, 0, 0, x, y, 1), messaggio(TipoMessaggio::pulsante, 0, 0, 0, x, y, 1),
          messaggio(TipoMessaggio::pulsante, 1, 0, 0, x, y, 2), messaggio(TipoMessaggio::pulsante, 0, 0, 0, x, y, 2)}},
        {"a click after 500 ms, or after a move of more than 4 px, starts a new series",
         [](auto& t) {
             t.input->button(1, true, t.tempo += 10), t.input->button(1, true, t.tempo += 501);
             t.input->motion(5, 0, t.tempo += 1), t.input->button(1, true, t.tempo += 10);
         },
         {messaggio(TipoMessaggio::pulsante, 1, 0, 0, x, y, 1), messaggio(TipoMessaggio::pulsante, 1, 0, 0, x, y, 1),
          messaggio(TipoMessaggio::movimento, 0, 0, 0, 6, y), messaggio(TipoMessaggio::pulsante, 1, 0, 0, 6, y, 1)}},
        {"at most ten clicks in a series",
         [](auto& t) { for (int i = 0; i < 12; ++i) t.input->button(3, true, t.tempo += 100); t.mandati.erase(t.mandati.begin(), t.mandati.begin() + 11); },
         {messaggio(TipoMessaggio::pulsante, 1, 1, 0, x, y, 10)}},
        {"buttons 8 and up are not sent", [](auto& t) { t.input->button(8, true), t.input->button(9, false); }, {}},
        {"wheel clicks up, down, left, right; their releases are nothing",
         [](auto& t) { for (int b : {4, 5, 6, 7}) t.input->button(b, true, t.tempo += 10), t.input->button(b, false, t.tempo += 10); },
         {messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, 10), messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, -10),
          messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, 0, 10), messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, 0, -10)}},
        {"smooth scrolling and its made-up wheel clicks scroll once",
         [](auto& t) {
             t.input->scroll(1.5, -0.5, t.tempo += 10);
             t.input->button(5, true, t.tempo, RawEvent::pointerEmulated), t.input->button(5, false, t.tempo, RawEvent::pointerEmulated);
         },
         {messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, -15, 5)}},
        {"flags are the modifiers held", [](auto& t) { t.tasto(t.ctrl, true), t.input->button(1, true, t.tempo += 10); },
         {messaggio(TipoMessaggio::modificatori, 1, 59, controlF), messaggio(TipoMessaggio::pulsante, 1, 0, controlF, x, y, 1)}},
    };
    for (const auto& c : casi) {
        Banco t;
        t.accendi();
        t.passa();
        c.eventi(t);
        EXPECT_EQ(descritti(t.mandati), descritti(c.attesi)) << c.come;
    }
}

// Interceptor on one side, injector on the other: each wheel and scroll
// direction comes out as it went in.
TEST_F(IntercettatoreSuFinti, ScrollDirectionsSurviveTheWire) {
    auto poster = std::make_shared<RecordingEventPoster>();
    auto monitorLa = std::make_shared<FakeDisplays>();
    monitorLa->set({prova::monitor(1, 0, 0, 1920, 1080, true)});
    Attuatore attuatore({poster, tasti, monitorLa, &coda});
    intercettatore.impostaManda([&](const Messaggio& m) { attuatore.esegui(m); });
    accendi();
    spingi(45);
    ASSERT_TRUE(intercettatore.diLa());
    struct Caso {
        std::function<void()> evento;
        std::uint8_t bottone;
    };
    const std::vector<Caso> casi{
        {[&] { input->button(4, true); }, 4}, {[&] { input->button(5, true); }, 5},
        {[&] { input->button(6, true); }, 6}, {[&] { input->button(7, true); }, 7},
        {[&] { input->scroll(-1, 0); }, 4},   {[&] { input->scroll(1, 0); }, 5},
        {[&] { input->scroll(0, -1); }, 6},   {[&] { input->scroll(0, 1); }, 7},
    };
    for (const auto& c : casi) {
        poster->clearPosted();
        c.evento();
        EXPECT_EQ(poster->posted(), (std::vector{RecordingEventPoster::Posted::press(RecordingEventPoster::Posted::Kind::button, c.bottone, true),
                                                 RecordingEventPoster::Posted::press(RecordingEventPoster::Posted::Kind::button, c.bottone, false)}))
            << int(c.bottone);
    }
    intercettatore.spegni(); // while the injector it sends to is there
}

TEST_F(IntercettatoreSuFinti, MovesWhileAwayKeepThePointerAtTheAnchorAndCrossTheFarDesk) {
    accendi();
    intercettatore.impostaSchermiLa({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    passa();
    input->motion(2500, 0, tempo += 10);
    ASSERT_EQ(mandati.size(), 1u);
    EXPECT_EQ(descrivi(mandati[0]), descrivi(messaggio(TipoMessaggio::movimento, 0, 0, 0, 2501, 540)));
    EXPECT_EQ(tap->calls(), (std::vector<Chiamata>{{Chiamata::Kind::warp, 1919, 540}}));
}

TEST_F(IntercettatoreSuFinti, CrossingBackOverTheFarDesksNearSideBringsControlBack) {
    accendi();
    passa();
    input->motion(-2, 0, tempo += 10);
    EXPECT_TRUE(intercettatore.diLa()) << "until the main queue runs";
    coda.drain();
    EXPECT_FALSE(intercettatore.diLa());
    EXPECT_EQ(descritti(mandati), descritti({messaggio(TipoMessaggio::confine, 0), messaggio(TipoMessaggio::rilasciaTutto)}))
        << "no move: it is back here";
    EXPECT_EQ(tap->calls(), (std::vector<Chiamata>{{Chiamata::Kind::warp, 1919, 540}, {Chiamata::Kind::release},
                                                   {Chiamata::Kind::showCursor}, {Chiamata::Kind::warp, 1907, 540}}));
    EXPECT_FALSE(tendina->visibile);
    EXPECT_FALSE(tap->cursorHidden());
    EXPECT_EQ(passaggi, std::vector{false});
    EXPECT_EQ(note, std::vector{L10n::format("pcl.controllo.tornato.qui", {L10n::text("pcl.rientrato.bordo")})});
    intercettatore.torna("di nuovo", true);
    EXPECT_EQ(mandati.size(), 2u) << "already here: nothing more";
}

TEST_F(IntercettatoreSuFinti, CtrlAltSuperFreesThisMachineAtOnceWhileAwayAndDoesNothingHere) {
    accendi();
    tasto(ctrl, true), tasto(alt, true), tasto(super, true);
    coda.drain();
    EXPECT_TRUE(mandati.empty());
    EXPECT_TRUE(tap->calls().empty());
    tasto(super, false), tasto(alt, false), tasto(ctrl, false);

    passa();
    tasto(ctrl, true), tasto(alt, true), tasto(super, true);
    EXPECT_EQ(tap->calls(), (std::vector<Chiamata>{{Chiamata::Kind::release}, {Chiamata::Kind::showCursor}}))
        << "freed on the input queue, the main queue not yet run";
    input->motion(5, 5, tempo += 10);
    tasto(a, true);
    EXPECT_EQ(descritti(mandati), descritti({messaggio(TipoMessaggio::modificatori, 1, 59, controlF),
                                             messaggio(TipoMessaggio::modificatori, 1, 58, controlF | altF)}))
        << "nothing forwarded while the combination is held";
    tasto(super, false), tasto(alt, false), tasto(ctrl, false);
    input->motion(5, 5, tempo += 10);
    tasto(a, false);
    EXPECT_EQ(mandati.size(), 2u) << "freed: nothing forwarded before the return runs";
    EXPECT_EQ(tap->calls().size(), 2u) << "nor the pointer parked";
    coda.drain();
    EXPECT_FALSE(intercettatore.diLa());
    EXPECT_EQ(note.back(), L10n::format("pcl.controllo.tornato.qui", {L10n::text("pcl.via.fuga.premuta")}));
    EXPECT_EQ(passaggi, std::vector{false}) << "once, though the keys stay down";
    EXPECT_EQ(stacchi, 0);
}

TEST_F(IntercettatoreSuFinti, ShiftCtrlAltSuperAsksToEndOncePerPressHereOrAway) {
    accendi();
    auto combinazione = [&] {
        tasto(shift, true), tasto(ctrl, true), tasto(alt, true), tasto(super, true);
        input->motion(1, 1, tempo += 10);
        tasto(super, false), tasto(alt, false), tasto(ctrl, false), tasto(shift, false);
    };
    combinazione();
    coda.drain();
    EXPECT_EQ(stacchi, 1);
    EXPECT_FALSE(intercettatore.diLa());

    passa();
    combinazione();
    EXPECT_EQ(tap->calls(), (std::vector<Chiamata>{{Chiamata::Kind::release}, {Chiamata::Kind::showCursor}}));
    coda.drain();
    EXPECT_EQ(stacchi, 2);
    EXPECT_FALSE(intercettatore.diLa());
    for (const auto& m : mandati)
        EXPECT_TRUE(m.tipo == TipoMessaggio::modificatori || m.tipo == TipoMessaggio::confine ||
                    m.tipo == TipoMessaggio::rilasciaTutto)
            << descrivi(m);
}

TEST_F(IntercettatoreSuFinti, WithoutASenderTheNextEventBringsControlBack) {
    accendi();
    passa();
    intercettatore.impostaManda({});
    input->motion(5, 0, tempo += 10);
    coda.drain();
    EXPECT_FALSE(intercettatore.diLa());
    EXPECT_EQ(note.back(), L10n::format("pcl.controllo.tornato.qui", {L10n::text("pcl.nessuno.dall.altra.parte")}));
}

// An open menu holds the pointer: taking it from under the menu is refused,
// and control stays here until the grab is free.
TEST_F(IntercettatoreSuFinti, AGrabHeldElsewhereKeepsControlHereAndSaysSo) {
    accendi();
    tap->refuseGrab(true);
    spingi(45);
    EXPECT_FALSE(intercettatore.diLa());
    EXPECT_EQ(intercettatore.volteSpento(), 1);
    EXPECT_EQ(note, std::vector{L10n::text("pcl.presa.rifiutata")});
    EXPECT_TRUE(mandati.empty());
    EXPECT_TRUE(tendina->chiamate.empty());
    EXPECT_TRUE(tap->calls().empty());
    tap->refuseGrab(false);
    spingi(45);
    EXPECT_TRUE(intercettatore.diLa());
}

TEST_F(IntercettatoreSuFinti, CursorHiddenAwayIsShownAgainEveryWayBack) {
    for (auto torna : std::vector<std::function<void(Banco&)>>{
             [](auto& t) { t.intercettatore.torna("mano", false); },
             [](auto& t) { t.intercettatore.spegni(); },
             [](auto& t) { t.tasto(t.ctrl, true), t.tasto(t.alt, true), t.tasto(t.super, true), t.coda.drain(); },
         }) {
        Banco t;
        t.accendi();
        t.spingi(45);
        ASSERT_TRUE(t.tap->cursorHidden());
        torna(t);
        EXPECT_FALSE(t.tap->cursorHidden());
        EXPECT_FALSE(t.tap->grabbed());
        EXPECT_FALSE(t.tendina->visibile);
        EXPECT_FALSE(t.intercettatore.diLa());
        const auto chiamate = t.tap->calls();
        EXPECT_EQ(std::count(chiamate.begin(), chiamate.end(), Chiamata{Chiamata::Kind::hideCursor}),
                  std::count(chiamate.begin(), chiamate.end(), Chiamata{Chiamata::Kind::showCursor}));
    }
}

TEST_F(IntercettatoreSuFinti, SwitchingOffBringsControlBackAndStopsListening) {
    accendi();
    EXPECT_TRUE(intercettatore.accendi(1920, 1080)) << "already on";
    EXPECT_EQ(input->subscribers(), 1);
    passa();
    intercettatore.spegni();
    EXPECT_FALSE(intercettatore.acceso());
    EXPECT_EQ(input->subscribers(), 0);
    EXPECT_EQ(note, std::vector{L10n::format("pcl.controllo.tornato.qui", {L10n::text("pcl.spento")})});
    EXPECT_EQ(descritti(mandati), descritti({messaggio(TipoMessaggio::confine, 0), messaggio(TipoMessaggio::rilasciaTutto)}));
}

TEST_F(IntercettatoreSuFinti, WithoutRawInputItDoesNotSwitchOn) {
    input->refuse(true);
    EXPECT_FALSE(intercettatore.accendi(1920, 1080));
    EXPECT_FALSE(intercettatore.acceso());
    EXPECT_EQ(note, std::vector{L10n::text("pcl.riesco.intercettare.manca.accessibilita")});
}

TEST_F(IntercettatoreSuFinti, ModifiersAlreadyHeldAtSwitchOnCount) {
    KeyboardState tastiera;
    tastiera.held.set(ctrl).set(alt);
    tastiera.capsLock = true;
    input->setKeyboard(tastiera);
    accendi();
    passa();
    tasto(a, true);
    ASSERT_EQ(mandati.size(), 1u);
    EXPECT_EQ(mandati[0].flag, controlF | altF | bloccoF);
    tasto(super, true);
    coda.drain();
    EXPECT_FALSE(intercettatore.diLa()) << "Ctrl and Alt were down before";
}

TEST_F(IntercettatoreSuFinti, NumLockOnAtSwitchOnIsTheStateItTurnsFrom) {
    KeyboardState tastiera;
    tastiera.modifiers = 0x10; // Mod2, Num Lock's modifier in this keymap
    input->setKeyboard(tastiera);
    accendi();
    passa();
    const std::uint8_t numerico = *tasti->keycode(71);
    tasto(numerico, true), tasto(numerico, false);
    EXPECT_EQ(descritti(mandati), descritti({messaggio(TipoMessaggio::modificatori, 0, 71)}));
}

// A key the wire has no code for is this machine's: given to it once
// released, as a tap of its own that comes back and is not given again.
TEST_F(IntercettatoreSuFinti, AKeyOfNoWireCodeIsThisMachinesOnceReleased) {
    constexpr std::uint8_t senzaCodice = 255;
    auto lasciati = [&] {
        std::vector<Chiamata> passati;
        for (const auto& c : tap->calls())
            if (c.kind == Chiamata::Kind::passOn) passati.push_back(c);
        return passati;
    };
    accendi();
    tasto(senzaCodice, true);
    passa();
    tasto(senzaCodice, false);
    EXPECT_TRUE(lasciati().empty()) << "pressed while here: its press went here";

    tasto(senzaCodice, true);
    EXPECT_TRUE(lasciati().empty()) << "nothing while it is held";
    tasto(senzaCodice, false);
    EXPECT_EQ(lasciati(), (std::vector{Chiamata{Chiamata::Kind::passOn, senzaCodice}}));
    auto tocca = [&] { tasto(senzaCodice, true), tasto(senzaCodice, false); };
    tocca();
    EXPECT_EQ(lasciati().size(), 1u) << "our own tap, back";
    tocca(), tocca();
    EXPECT_EQ(lasciati().size(), 2u) << "the next press of it, and its tap";
    EXPECT_TRUE(mandati.empty());
    coda.drain();
    EXPECT_TRUE(intercettatore.diLa());

    // Another program took the keyboard meanwhile: control comes back.
    tap->losePassOn(true);
    tocca();
    coda.drain();
    EXPECT_FALSE(intercettatore.diLa());
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(note.back(), L10n::format("pcl.controllo.tornato.qui", {L10n::text("pcl.tastiera.presa.da.altri")}));
}

TEST_F(IntercettatoreSuFinti, FarScreensWithoutAreaOrBeyondReachAreLeftOut) {
    const double inf = std::numeric_limits<double>::infinity();
    accendi();
    intercettatore.impostaSchermiLa({{0, 0, 0, 100}, {0, 0, 100, 0.5}});
    intercettatore.impostaSchermiLa({{inf, 0, 10, 10}, {0, 0, 1e9, 10}, {0, 99995, 10, 10}});
    passa();
    input->motion(5000, 0, tempo += 10);
    ASSERT_FALSE(mandati.empty());
    EXPECT_EQ(mandati.back().x, 1919) << "still the one screen from switching on";
}

TEST_F(IntercettatoreSuFinti, TheWindowInFrontComesBackWhenAskedAndNothingTookTheFront) {
    const FrontWindow editor{77, 4242, "editor", "Editor"};
    struct Caso {
        const char* come;
        std::optional<FrontWindow> oraDavanti;
        bool riattiva;
        bool torna;
    };
    const std::vector<Caso> casi{
        {"not asked", std::nullopt, false, false},
        {"the window in front at the hand-over is in front", editor, true, false},
        {"another program's window came to the front", FrontWindow{99, 5151, "terminal", "Terminal"}, true, false},
        {"a window of ours came up", FrontWindow{5, ::getpid(), "orvanto", "Orvanto"}, true, false},
        {"nothing is in front", std::nullopt, true, true},
    };
    for (const auto& c : casi) {
        Banco t;
        t.accendi();
        t.finestre->set(editor);
        t.passa();
        t.finestre->set(c.oraDavanti);
        t.intercettatore.torna("mano", c.riattiva);
        EXPECT_EQ(t.finestre->activated(), c.torna ? std::vector<std::uint32_t>{77} : std::vector<std::uint32_t>{})
            << c.come;
    }
}

TEST(Intercettatore, TheModifierTable) {
    struct Caso {
        std::uint16_t codice;
        std::uint32_t maschera;
    };
    for (auto [codice, maschera] : {Caso{54, 0x100000}, Caso{55, 0x100000}, Caso{56, 0x20000}, Caso{60, 0x20000},
                                    Caso{57, 0x10000}, Caso{58, 0x80000}, Caso{61, 0x80000}, Caso{59, 0x40000},
                                    Caso{62, 0x40000}, Caso{63, 0x800000}, Caso{0, 0}, Caso{53, 0}, Caso{64, 0}})
        EXPECT_EQ(Intercettatore::mascheraModificatore(codice), maschera) << codice;
}

} // namespace
} // namespace orvanto
