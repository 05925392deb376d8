// Two computers in one process: the interceptor on an Xvfb server (A,
// 1920×1080), the injector on an Xorg server with the dummy driver (B,
// DUMMY0 1920×1080 and DUMMY1 1280×1024 right of it), records handed
// straight from one to the other. Other clients of each server stand for
// the user's mouse and keyboard (XTest) and for other programs (a probe
// window, a menu's grab).

#include "control/Attuatore.hpp"
#include "control/Intercettatore.hpp"
#include "control/MessaggiDiProva.hpp"
#include "control/SchermiEstesi.hpp"
#include "control/ScrivaniaLocale.hpp"
#include "control/TendinaRegistrata.hpp"
#include "foundation/L10n.hpp"
#include "peer/Messaggio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/EventPoster.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/input/TestInputDevice.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "support/ChildProcess.hpp"
#include "support/SondaPulsanti.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

struct Server {
    std::unique_ptr<TestXServer> a;
    std::unique_ptr<TestXServer> b;
    std::string perche;
};

// Stops both servers after the last test.
class FineDeiServer final : public testing::Environment {
public:
    explicit FineDeiServer(Server& s) : s_(s) {}
    void TearDown() override {
        s_.a.reset();
        s_.b.reset();
    }

private:
    Server& s_;
};

Server& server() {
    static Server s;
    static const bool avviati = [] {
        testing::AddGlobalTestEnvironment(new FineDeiServer(s));
        s.a = std::make_unique<TestXServer>(TestXServer::Kind::xvfb, "1920x1080x24");
        if (!s.a->running()) {
            s.perche = "Xvfb: " + s.a->failure();
            return true;
        }
        s.b = std::make_unique<TestXServer>(TestXServer::Kind::dummy, "1280x800x24", std::vector<std::string>{},
                                            "1920x1080");
        if (!s.b->running())
            s.perche = "Xorg: " + s.b->failure();
        else if (!s.b->enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"))
            s.perche = "no DUMMY1";
        return true;
    }();
    (void)avviati;
    return s;
}

// Polls without running the main queue: it stands for a stalled one.
bool aspettaSenzaPrincipale(const std::function<bool()>& fatto, std::chrono::seconds entro = 10s) {
    const auto fine = std::chrono::steady_clock::now() + entro;
    while (!fatto()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class DueComputer : public testing::Test {
protected:
    void SetUp() override {
        if (!server().perche.empty()) GTEST_SKIP() << server().perche;
        a = server().a->name();
        b = server().b->name();
        tastiA = WireKeyCodes::x11(a);
        ASSERT_TRUE(tastiA);
        monitorB = Displays::x11(b);
        tastiB = WireKeyCodes::x11(b);
        ASSERT_TRUE(tastiB);
        attuatore = std::make_unique<Attuatore>(
            Attuatore::Collegamenti{EventPoster::x11(b), tastiB, monitorB, &principale});
        intercettatore = std::make_unique<Intercettatore>(Intercettatore::Collegamenti{
            RawInput::x11(a), EventTap::x11(a), tastiA, ActiveWindow::x11(a), Displays::x11(a), tendina, &principale});
        intercettatore->impostaManda([this](const Messaggio& m) {
            {
                std::lock_guard lock(serratura);
                ricevuti.push_back(m);
            }
            attuatore->esegui(m);
        });
        intercettatore->impostaSuNota([this](const std::string& nota) { note.push_back(nota); });
        // As the engine does: the far screen is B's primary, which comes first.
        const auto schermiB = ScrivaniaLocale::di(monitorB->list()).schermi;
        ASSERT_FALSE(schermiB.empty());
        ASSERT_TRUE(intercettatore->accendi(schermiB[0].larghezza, schermiB[0].altezza));
        intercettatore->impostaSchermiLa(schermiB);
        utenteA = std::make_unique<TestInputClient>(a);
        ASSERT_TRUE(utenteA->connected());
        utenteB = std::make_unique<TestInputClient>(b);
        ctrl = *tastiA->keycode(59), alt = *tastiA->keycode(58), super = *tastiA->keycode(55);
        shift = *tastiA->keycode(56);
    }

    void TearDown() override {
        if (intercettatore) intercettatore->spegni();
        intercettatore.reset();
        attuatore.reset();
    }

    // Drains the main queue until `fatto` or the deadline.
    bool aspetta(const std::function<bool()>& fatto, std::chrono::seconds entro = 10s) {
        return principale.runUntil(fatto, entro);
    }
    // The next character a probe window gets; modifier presses give none.
    static std::optional<std::string> carattere(TestInputClient& sonda) {
        for (;;) {
            auto testo = sonda.nextText();
            if (!testo || !testo->empty()) return testo;
        }
    }
    // Posting does not wait for the server: read back until it shows.
    bool sulB(std::int16_t x, std::int16_t y) {
        return aspettaSenzaPrincipale([&] {
            const auto p = utenteB->pointer();
            return p.x == x && p.y == y;
        });
    }
    bool tenutoSuB(std::uint8_t keycode, bool tenuto) {
        return aspettaSenzaPrincipale([&] { return utenteB->keyHeld(keycode) == tenuto; });
    }
    // The last release may still be on its way.
    bool nienteTenutoSuB() {
        return aspettaSenzaPrincipale([&] { return attuatore->premuti() == std::pair{0, 0}; });
    }
    std::vector<Messaggio> copia() {
        std::lock_guard lock(serratura);
        return ricevuti;
    }
    // From the edge, 45 px outwards in moves of 3 (below X's acceleration threshold).
    void spingi() {
        utenteA->moveTo(1919, 540);
        for (int i = 0; i < 15; ++i) utenteA->moveBy(3, 0);
    }
    void passa() {
        spingi();
        ASSERT_TRUE(aspetta([&] { return intercettatore->diLa(); }));
    }

    std::string a, b;
    MainQueue principale;
    std::shared_ptr<WireKeyCodes> tastiA, tastiB;
    std::shared_ptr<Displays> monitorB;
    std::shared_ptr<TendinaRegistrata> tendina = std::make_shared<TendinaRegistrata>();
    std::mutex serratura;
    std::vector<Messaggio> ricevuti;
    std::vector<std::string> note;
    std::unique_ptr<Attuatore> attuatore;
    std::unique_ptr<Intercettatore> intercettatore;
    std::unique_ptr<TestInputClient> utenteA, utenteB;
    std::uint8_t ctrl = 0, alt = 0, super = 0, shift = 0;
};

TEST_F(DueComputer, ControlGoesOverOnAPushOnlyAndComesBackOverTheFarEdge) {
    // Jumps onto the edge and absolute moves in the zone, as a tablet makes:
    // no push. Then 42 px of relative push and 3 more: the first record is
    // the hand-over, none before it.
    utenteA->moveTo(900, 540);
    for (int i = 0; i < 10; ++i) utenteA->moveTo(1919, std::int16_t(500 + i * 8));
    utenteA->moveTo(1919, 540);
    for (int i = 0; i < 15; ++i) utenteA->moveBy(3, 0);
    ASSERT_TRUE(aspetta([&] { return intercettatore->diLa(); }));
    auto primi = copia();
    ASSERT_EQ(primi.size(), 1u);
    EXPECT_EQ(primi[0].tipo, TipoMessaggio::confine);
    EXPECT_EQ(primi[0].giu, 1);
    EXPECT_EQ(primi[0].x, 1);
    EXPECT_EQ(primi[0].y, 540);

    EXPECT_FALSE(TestInputClient(a).grabPointer()) << "the pointer is ours while away";

    // Raw events keep coming under our own grab.
    for (int i = 0; i < 25; ++i) utenteA->moveBy(100, 0);
    EXPECT_TRUE(aspettaSenzaPrincipale([&] { return utenteB->pointer().x >= 1920; })) << "on DUMMY1";
    EXPECT_TRUE(aspettaSenzaPrincipale([&] {
        const auto p = utenteA->pointer();
        return p.x == 1919 && p.y == 540;
    })) << "A's pointer parked at the anchor";

    // Keys typed on A reach the window in front on B, not A's.
    TestInputClient sondaA(a), sondaB(b);
    ASSERT_TRUE(sondaA.focus());
    ASSERT_TRUE(sondaB.focus());
    const std::uint8_t tastoA = *tastiA->keycode(0);
    utenteA->key(shift, true), utenteA->key(tastoA, true), utenteA->key(tastoA, false), utenteA->key(shift, false);
    EXPECT_EQ(carattere(sondaB), "A");

    // Back past B's left side.
    for (int i = 0; i < 60; ++i) utenteA->moveBy(-100, 0);
    ASSERT_TRUE(aspetta([&] { return !intercettatore->diLa(); }));
    const auto tutti = copia();
    ASSERT_GE(tutti.size(), 2u);
    EXPECT_EQ(tutti[tutti.size() - 2].tipo, TipoMessaggio::confine);
    EXPECT_EQ(tutti[tutti.size() - 2].giu, 0);
    EXPECT_EQ(tutti.back().tipo, TipoMessaggio::rilasciaTutto);
    EXPECT_TRUE(aspettaSenzaPrincipale([&] {
        const auto p = utenteA->pointer();
        return p.x == 1907 && p.y == 540;
    })) << "12 px inside A";
    EXPECT_TRUE(TestInputClient(a).grabPointer()) << "A is free again";

    // The first key A's window gets is this one, not the "A" typed away.
    const std::uint8_t tastoB = *tastiA->keycode(11);
    utenteA->key(tastoB, true), utenteA->key(tastoB, false);
    EXPECT_EQ(carattere(sondaA), "b");
    EXPECT_TRUE(tendina->chiamate == (std::vector<std::string>{"mostra", "nascondi"}));
}

// A drag against the edge (a window moved there, a selection) is no push.
// Shift+Ctrl+Alt+Super after it is the marker: its call comes after any
// hand-over the drag would have asked for.
TEST_F(DueComputer, ADragAgainstTheEdgeIsNoPush) {
    int stacchi = 0;
    intercettatore->impostaSuStacco([&] { ++stacchi; });
    utenteA->moveTo(1919, 540);
    utenteA->button(1, true);
    for (int i = 0; i < 20; ++i) utenteA->moveBy(3, 0);
    utenteA->button(1, false);
    for (auto tasto : {shift, ctrl, alt, super}) utenteA->key(tasto, true);
    for (auto tasto : {super, alt, ctrl, shift}) utenteA->key(tasto, false);
    ASSERT_TRUE(aspetta([&] { return stacchi == 1; }));
    EXPECT_FALSE(intercettatore->diLa());
    EXPECT_TRUE(copia().empty());

    passa();
}

// Caps Lock pressed on A while away turns B's lock, once per press.
TEST_F(DueComputer, CapsLockAwayTurnsBsLock) {
    passa();
    const auto posterB = EventPoster::x11(b);
    const bool prima = posterB->capsLock();
    const std::uint8_t maiuscole = *tastiA->keycode(57);
    for (bool atteso : {!prima, prima}) {
        utenteA->key(maiuscole, true), utenteA->key(maiuscole, false);
        EXPECT_TRUE(aspettaSenzaPrincipale([&] { return posterB->capsLock() == atteso; })) << atteso;
    }
    EXPECT_EQ(attuatore->premuti(), (std::pair{0, 0}));
}

TEST_F(DueComputer, AGrabHeldByAnotherProgramKeepsControlHereUntilItGoes) {
    TestInputClient menu(a);
    ASSERT_TRUE(menu.grabPointer());
    spingi();
    ASSERT_TRUE(aspetta([&] { return intercettatore->volteSpento() == 1; }));
    EXPECT_FALSE(intercettatore->diLa());
    EXPECT_EQ(note.back(), L10n::text("pcl.presa.rifiutata"));
    EXPECT_TRUE(copia().empty());
    menu.ungrab();
    passa();
    EXPECT_EQ(intercettatore->volteSpento(), 1);
}

TEST_F(DueComputer, TheInjectorActsOnBsMonitorsAndKeys) {
    const auto tastiB = WireKeyCodes::x11(b);
    auto esegui = [&](TipoMessaggio tipo, std::uint8_t giu = 0, std::uint16_t codice = 0, float x = 0, float y = 0) {
        attuatore->esegui(prova::messaggio(tipo, giu, codice, 0, x, y));
    };
    struct Caso {
        float x, y;
        std::int16_t attesoX, attesoY;
    };
    for (auto [x, y, ax, ay] : {Caso{100, 200, 100, 200}, Caso{2500, 1000, 2500, 1000}, Caso{1e9f, 300, 3199, 300},
                                Caso{-1e9f, 300, 0, 300}, Caso{2500, 1050, 2500, 1023}}) {
        esegui(TipoMessaggio::movimento, 0, 0, x, y);
        EXPECT_TRUE(sulB(ax, ay)) << x << ", " << y << " → " << utenteB->pointer().x << ", " << utenteB->pointer().y;
    }

    // Buttons: X's left, right and middle (masks 0x100, 0x400, 0x200), at
    // the pointer, released with everything else.
    auto tenutiSuB = [&](std::uint16_t maschera) {
        return aspettaSenzaPrincipale([&] { return (utenteB->pointer().mask & 0x1f00) == maschera; });
    };
    esegui(TipoMessaggio::pulsante, 1, 0);
    EXPECT_TRUE(tenutiSuB(0x100));
    esegui(TipoMessaggio::pulsante, 1, 1);
    esegui(TipoMessaggio::pulsante, 1, 2);
    EXPECT_TRUE(tenutiSuB(0x700));
    esegui(TipoMessaggio::pulsante, 0, 1);
    EXPECT_TRUE(tenutiSuB(0x300));
    esegui(TipoMessaggio::rilasciaTutto);
    EXPECT_TRUE(tenutiSuB(0));
    EXPECT_TRUE(sulB(2500, 1023)) << "buttons do not move the pointer";

    const std::uint8_t keyA = *tastiB->keycode(0), keyShift = *tastiB->keycode(56);
    esegui(TipoMessaggio::modificatori, 1, 56);
    esegui(TipoMessaggio::tasto, 1, 0);
    EXPECT_TRUE(tenutoSuB(keyShift, true));
    EXPECT_TRUE(tenutoSuB(keyA, true));
    esegui(TipoMessaggio::rilasciaTutto);
    EXPECT_TRUE(tenutoSuB(keyShift, false));
    EXPECT_TRUE(tenutoSuB(keyA, false));
    // Control coming back lets go the same way.
    esegui(TipoMessaggio::tasto, 1, 0);
    esegui(TipoMessaggio::pulsante, 1, 0);
    EXPECT_TRUE(tenutoSuB(keyA, true));
    EXPECT_TRUE(tenutiSuB(0x100));
    esegui(TipoMessaggio::confine, 0);
    EXPECT_TRUE(tenutoSuB(keyA, false));
    EXPECT_TRUE(tenutiSuB(0));

    const auto poster = EventPoster::x11(b);
    const bool prima = poster->capsLock();
    // Each record reads the lock on the poster's connection, after what it
    // posted before: the second finds it already changed.
    esegui(TipoMessaggio::modificatori, prima ? 0 : 1, 57);
    esegui(TipoMessaggio::modificatori, prima ? 0 : 1, 57);
    EXPECT_TRUE(aspettaSenzaPrincipale([&] { return poster->capsLock() != prima; })) << "changed once";
    esegui(TipoMessaggio::modificatori, prima ? 1 : 0, 57);
    EXPECT_TRUE(aspettaSenzaPrincipale([&] { return poster->capsLock() == prima; }));
    EXPECT_EQ(attuatore->premuti(), (std::pair{0, 0}));

    // A screen session moves nothing but keys: the move before the key is
    // handled before it.
    attuatore->impostaDispositivo("iPad");
    esegui(TipoMessaggio::movimento, 0, 0, 10, 10);
    esegui(TipoMessaggio::tasto, 1, 0);
    EXPECT_TRUE(tenutoSuB(keyA, true));
    EXPECT_EQ(utenteB->pointer().x, 2500);
    esegui(TipoMessaggio::rilasciaTutto);
}

// Every wheel click reaches the window under B's pointer as its button:
// 4 and 6 for positive amounts, 5 and 7 for negative ones.
TEST_F(DueComputer, ScrollReachesBsWindowAsWheelClicks) {
    SondaPulsanti sonda(b);
    ASSERT_TRUE(sonda.connessa());
    struct Caso {
        float a, b;
        SondaPulsanti::Conti attesi;
        const char* come;
    };
    const std::vector<Caso> casi{
        {25, 0, {{4, 2}}, "25 points up: two clicks, 5 kept"},
        {5, 0, {{4, 1}}, "the 5 kept and 5 more"},
        {0, -12, {{7, 1}}, "-2 kept"},
        {0, -8, {{7, 1}}, "the -2 kept and -8 more"},
        {-1e9f, 0, {{5, 50}}, "at most 50 clicks"},
        {0, 1e9f, {{6, 50}}, "at most 50 clicks"},
        {3, 9, {}, "less than a click"},
    };
    for (const auto& [va, vb, attesi, come] : casi) {
        attuatore->esegui(prova::messaggio(TipoMessaggio::rotella, 0, 0, 0, 0, 0, va, vb));
        attuatore->esegui(prova::messaggio(TipoMessaggio::tasto, 1, 0));
        attuatore->esegui(prova::messaggio(TipoMessaggio::tasto, 0, 0));
        EXPECT_EQ(sonda.finoAlTasto(), attesi) << va << ", " << vb << ": " << come;
    }
}

// The wheel on A while away turns B's the same way.
TEST_F(DueComputer, TheWheelAwayTurnsBsTheSameWay) {
    passa();
    SondaPulsanti sonda(b);
    ASSERT_TRUE(sonda.connessa());
    const std::uint8_t tastoA = *tastiA->keycode(0);
    for (std::uint8_t ruota : {4, 5, 6, 7}) {
        utenteA->button(ruota, true), utenteA->button(ruota, false);
        utenteA->key(tastoA, true), utenteA->key(tastoA, false);
        EXPECT_EQ(sonda.finoAlTasto(), (SondaPulsanti::Conti{{ruota, 1}})) << int(ruota);
    }
    EXPECT_TRUE(intercettatore->diLa());
}

// B's primary monitor is its smaller one, DUMMY1, right of DUMMY0: the far
// screen is 1280×1024 and global 0 lies at root x 1920.
class DueComputerConDummy1Primario : public DueComputer {
protected:
    void SetUp() override {
        if (!server().perche.empty()) GTEST_SKIP() << server().perche;
        ASSERT_EQ(primario("DUMMY1"), 0);
        DueComputer::SetUp();
    }
    void TearDown() override {
        DueComputer::TearDown();
        if (server().perche.empty()) {
            EXPECT_EQ(primario("DUMMY0"), 0);
        }
    }
    static int primario(const char* uscita) {
        return runChild({"xrandr", "-display", server().b->name(), "--output", uscita, "--primary"});
    }
};

TEST_F(DueComputerConDummy1Primario, ThePushEntersAtTheSameRelativeHeight) {
    // A quarter of the way down A's 1080 px is 256 px down B's 1024.
    utenteA->moveTo(1919, 270);
    for (int i = 0; i < 15; ++i) utenteA->moveBy(3, 0);
    ASSERT_TRUE(aspetta([&] { return intercettatore->diLa(); }));
    const auto primi = copia();
    ASSERT_EQ(primi.size(), 1u);
    EXPECT_EQ(primi[0].tipo, TipoMessaggio::confine);
    EXPECT_EQ(primi[0].giu, 1);
    EXPECT_EQ(primi[0].x, 1);
    EXPECT_EQ(primi[0].y, 256);
    EXPECT_TRUE(sulB(1921, 256)) << utenteB->pointer().x << ", " << utenteB->pointer().y;

    // DUMMY0, left of the primary, is still B's desk: no way back there.
    utenteA->moveBy(-100, 0);
    EXPECT_TRUE(aspettaSenzaPrincipale([&] {
        const auto p = utenteB->pointer();
        return p.x < 1920 && p.y == 256;
    })) << utenteB->pointer().x << ", " << utenteB->pointer().y;
    EXPECT_TRUE(intercettatore->diLa());
    EXPECT_EQ(copia().back().tipo, TipoMessaggio::movimento);
}

// A touch borrows B's cursor onto the monitor made for its device, here
// DUMMY0 left of the primary, and gives it back where it found it.
TEST_F(DueComputerConDummy1Primario, ATouchBorrowsBsCursorAndGivesItBack) {
    static constexpr std::uint32_t perIlDispositivo = 7;
    SchermiEstesi::condiviso().impostaBordiDi([](std::uint32_t display) {
        return display == perIlDispositivo ? Rettangolo{-1920, 0, 1920, 1080} : Rettangolo{};
    });
    SchermiEstesi::condiviso().registra("iPad", [] { return std::optional<std::uint32_t>(perIlDispositivo); });
    struct Via {
        ~Via() { SchermiEstesi::condiviso().rimuovi("iPad"); }
    } via;
    attuatore->impostaDispositivo("iPad");
    auto tocca = [&](SottotipoTocco fase, float x = 0, float y = 0, std::uint8_t giu = 0) {
        attuatore->esegui(prova::messaggio(TipoMessaggio::tocco, giu, static_cast<std::uint16_t>(fase), 0, x, y));
    };
    auto tenutoSuB = [&](bool tenuto) {
        return aspettaSenzaPrincipale([&] { return ((utenteB->pointer().mask & 0x100) != 0) == tenuto; });
    };

    utenteB->moveTo(2000, 500);
    tocca(SottotipoTocco::inizio);
    tocca(SottotipoTocco::muovi, 0.5f, 0.5f);
    EXPECT_TRUE(sulB(960, 540)) << utenteB->pointer().x << ", " << utenteB->pointer().y;
    tocca(SottotipoTocco::pulsante, 1, 1, 1);
    EXPECT_TRUE(sulB(1919, 1079));
    EXPECT_TRUE(tenutoSuB(true));
    tocca(SottotipoTocco::fine);
    EXPECT_TRUE(tenutoSuB(false));
    EXPECT_TRUE(sulB(2000, 500)) << utenteB->pointer().x << ", " << utenteB->pointer().y;
    EXPECT_EQ(attuatore->premuti(), (std::pair{0, 0}));
}

// A key is a position: the receiving layout decides its character.
TEST_F(DueComputer, TheReceivingLayoutDecidesTheCharacter) {
    auto tocca = [&](std::uint16_t codice, bool conShift) {
        if (conShift) attuatore->esegui(prova::messaggio(TipoMessaggio::modificatori, 1, 56));
        attuatore->esegui(prova::messaggio(TipoMessaggio::tasto, 1, codice));
        attuatore->esegui(prova::messaggio(TipoMessaggio::tasto, 0, codice));
        if (conShift) attuatore->esegui(prova::messaggio(TipoMessaggio::modificatori, 0, 56));
    };
    struct Caso {
        const char* layout;
        std::uint16_t codice;
        bool conShift;
        const char* carattere;
    };
    for (auto [layout, codice, conShift, atteso] : {Caso{"us", 6, false, "z"}, Caso{"us", 29, true, ")"},
                                                    Caso{"de", 6, false, "y"}, Caso{"de", 29, true, "="}}) {
        ASSERT_EQ(runChild({"setxkbmap", "-display", b, layout}), 0);
        TestInputClient sonda(b);
        ASSERT_TRUE(sonda.focus());
        tocca(codice, conShift);
        EXPECT_EQ(carattere(sonda), atteso) << layout << " " << codice;
    }
    ASSERT_EQ(runChild({"setxkbmap", "-display", b, "us"}), 0);
    EXPECT_EQ(attuatore->premuti(), (std::pair{0, 0}));
}

// Keys as they lie under the fingers: evdev's keycodes, the same on both
// servers whatever their maps.
constexpr std::uint8_t tastoMaiuscole = 66, tastoCtrl = 37, tastoAlt = 64, tastoSuper = 133, tastoC = 54,
                       tastoUno = 10, tastoBloccoNumerico = 77;

// The texts B's window gets up to the "1" that follows them.
std::optional<std::string> finoAllUno(TestInputClient& sonda) {
    std::string visti;
    for (;;) {
        auto testo = sonda.nextText();
        if (!testo) return std::nullopt;
        if (*testo == "1") return visti;
        visti += *testo;
    }
}

// Sets a server's options, and waits until a keymap kept since reads what
// one read now reads: the change reached it.
bool opzioni(const std::string& display, const char* quali, const WireKeyCodes& tenuto) {
    if (runChild({"setxkbmap", "-display", display, "-layout", "us", "-option", "", "-option", quali}) != 0) return false;
    const auto ora = WireKeyCodes::x11(display);
    return ora && aspettaSenzaPrincipale([&] {
        for (std::uint8_t k : {tastoMaiuscole, tastoCtrl})
            if (tenuto.wireCode(k) != ora->wireCode(k)) return false;
        return true;
    });
}

// Runs at the end of a test, however it ends.
struct AllaFine {
    std::function<void()> fai;
    ~AllaFine() { fai(); }
};

// What a key of A is, A's own keymap says: with Caps Lock remapped there,
// the key gives on B what A's user means, and a Caps Lock made a Control
// counts toward Ctrl+Alt+Super. The maps change while control is away.
TEST_F(DueComputer, ARemappedKeyGivesOnBWhatItIsOnA) {
    AllaFine ripristino{[&] {
        EXPECT_TRUE(opzioni(a, "", *tastiA));
        EXPECT_TRUE(opzioni(b, "", *tastiB));
    }};
    const auto posterB = EventPoster::x11(b);
    if (posterB->capsLock()) utenteB->key(tastoMaiuscole, true), utenteB->key(tastoMaiuscole, false);
    ASSERT_FALSE(posterB->capsLock());
    struct Caso {
        const char* opzioniA;
        const char* opzioniB;
        std::uint8_t tasto;
        // What B's window gets from the key alone, and from the key held with C.
        std::string solo;
        std::string conC;
        // B's Caps Lock turns with the key alone.
        bool giraIlBlocco;
        // The key, Alt and Super bring control back.
        bool fuga;
    };
    const Caso casi[] = {
        {"", "", tastoMaiuscole, "", "c", true, false},
        {"ctrl:nocaps", "", tastoMaiuscole, "", "\x03", false, true},
        {"caps:escape", "", tastoMaiuscole, "\x1b", "\x1b" "c", false, false},
        {"ctrl:swapcaps", "", tastoMaiuscole, "", "\x03", false, true},
        {"ctrl:swapcaps", "", tastoCtrl, "", "c", true, false},
        // B's own map decides which of its keys does the job.
        {"", "ctrl:swapcaps", tastoMaiuscole, "", "c", true, false},
        {"", "ctrl:swapcaps", tastoCtrl, "", "\x03", false, true},
    };
    auto tocca = [&](std::uint8_t tasto) { utenteA->key(tasto, true), utenteA->key(tasto, false); };
    for (const auto& c : casi) {
        const std::string come = std::string("A ") + c.opzioniA + ", B " + c.opzioniB + ", key " + std::to_string(c.tasto);
        if (!intercettatore->diLa()) passa();
        ASSERT_TRUE(opzioni(a, c.opzioniA, *tastiA)) << come;
        ASSERT_TRUE(opzioni(b, c.opzioniB, *tastiB)) << come;
        TestInputClient sonda(b);
        ASSERT_TRUE(sonda.focus());

        tocca(c.tasto), tocca(tastoUno);
        EXPECT_EQ(finoAllUno(sonda), c.solo) << come;
        EXPECT_EQ(posterB->capsLock(), c.giraIlBlocco) << come;
        utenteA->key(c.tasto, true), tocca(tastoC), utenteA->key(c.tasto, false), tocca(tastoUno);
        EXPECT_EQ(finoAllUno(sonda), c.conC) << come;
        EXPECT_FALSE(posterB->capsLock()) << come;

        if (c.fuga) {
            for (auto tasto : {c.tasto, tastoAlt, tastoSuper}) utenteA->key(tasto, true);
            EXPECT_TRUE(aspetta([&] { return !intercettatore->diLa(); })) << come;
            for (auto tasto : {tastoSuper, tastoAlt, c.tasto}) utenteA->key(tasto, false);
        }
        EXPECT_TRUE(nienteTenutoSuB()) << come;
    }
}

// A key held while A's map changes is let go as what it was pressed as.
TEST_F(DueComputer, AKeyHeldAcrossAMapChangeIsLetGoAsItWasPressed) {
    AllaFine ripristino{[&] { EXPECT_TRUE(opzioni(a, "", *tastiA)); }};
    ASSERT_TRUE(opzioni(a, "ctrl:nocaps", *tastiA));
    passa();
    const std::uint8_t ctrlB = *tastiB->keycode(59);
    utenteA->key(tastoMaiuscole, true);
    ASSERT_TRUE(tenutoSuB(ctrlB, true));
    ASSERT_TRUE(opzioni(a, "", *tastiA));
    utenteA->key(tastoMaiuscole, false);
    EXPECT_TRUE(tenutoSuB(ctrlB, false));
    EXPECT_TRUE(nienteTenutoSuB());
    EXPECT_FALSE(EventPoster::x11(b)->capsLock()) << "nor was it a Caps Lock on the way up";
}

// Num Lock pressed on A while away brings B's lock to A's, whatever B's
// was: its state travels, not its press.
TEST_F(DueComputer, NumLockAwayBringsBsLockToAs) {
    // Mod2 is Num Lock's modifier on both default maps.
    auto bloccato = [](TestInputClient& su) { return (su.pointer().mask & 0x10) != 0; };
    auto toccaB = [&] { utenteB->key(tastoBloccoNumerico, true), utenteB->key(tastoBloccoNumerico, false); };
    const bool primaB = bloccato(*utenteB);
    const bool primaA = bloccato(*utenteA);
    AllaFine ripristino{[&] {
        if (bloccato(*utenteB) != primaB) toccaB();
    }};
    if (bloccato(*utenteB) == primaA) toccaB();
    ASSERT_TRUE(aspettaSenzaPrincipale([&] { return bloccato(*utenteB) == !primaA; }));
    passa();
    TestInputClient sonda(b);
    ASSERT_TRUE(sonda.focus());
    for (bool atteso : {!primaA, primaA}) {
        utenteA->key(tastoBloccoNumerico, true), utenteA->key(tastoBloccoNumerico, false);
        ASSERT_EQ(bloccato(*utenteA), atteso);
        // After the "1", whatever the lock's record did on B is done.
        utenteA->key(tastoUno, true), utenteA->key(tastoUno, false);
        EXPECT_EQ(finoAllUno(sonda), "");
        EXPECT_EQ(bloccato(*utenteB), atteso);
    }
    EXPECT_TRUE(nienteTenutoSuB());
}

// A client of A that takes a key with a passive grab, as a media keys
// daemon does, and counts its presses.
class Demone {
public:
    Demone(const std::string& display, std::uint8_t tasto) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_window_t radice = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_generic_error_t* errore = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 1, radice, XCB_MOD_MASK_ANY, tasto, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        preso_ = !errore;
        std::free(errore);
    }
    ~Demone() { xcb_disconnect(c_); }
    Demone(const Demone&) = delete;
    Demone& operator=(const Demone&) = delete;

    bool preso() const { return preso_; }
    // A press within the limit.
    bool premuto(std::chrono::seconds entro = 10s) {
        const auto fine = std::chrono::steady_clock::now() + entro;
        for (;;) {
            while (xcb_generic_event_t* evento = xcb_poll_for_event(c_)) {
                const bool premuto = (evento->response_type & 0x7f) == XCB_KEY_PRESS;
                std::free(evento);
                if (premuto) return true;
            }
            const auto resta =
                std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
            if (resta.count() <= 0 || xcb_connection_has_error(c_)) return false;
            pollfd attesa{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&attesa, 1, static_cast<int>(resta.count()));
        }
    }

private:
    xcb_connection_t* c_;
    bool preso_ = false;
};

// Play and pause has no wire code: while away it is still A's, for the
// program of A that takes it, and B gets nothing of it.
TEST_F(DueComputer, AKeyWithNoWireCodeStaysOnA) {
    constexpr std::uint8_t riproduci = 172; // XF86AudioPlay
    ASSERT_EQ(tastiA->wireCode(riproduci), std::nullopt);
    Demone demone(a, riproduci);
    ASSERT_TRUE(demone.preso());
    passa();
    const auto prima = copia().size();
    utenteA->key(riproduci, true), utenteA->key(riproduci, false);
    EXPECT_TRUE(demone.premuto());
    EXPECT_FALSE(TestInputClient(a).grabKeyboard()) << "A's keyboard is ours again";
    EXPECT_TRUE(intercettatore->diLa());

    // The next key goes to B as ever, and is the first record since.
    utenteA->key(tastoUno, true), utenteA->key(tastoUno, false);
    ASSERT_TRUE(aspettaSenzaPrincipale([&] { return copia().size() >= prima + 2; }));
    const auto dopo = copia();
    EXPECT_EQ(dopo[prima].tipo, TipoMessaggio::tasto);
    EXPECT_EQ(dopo[prima].codice, 18) << "the 1";
    EXPECT_FALSE(demone.premuto(std::chrono::seconds(0))) << "once";
}

// What another XTest client left down (an on-screen keyboard, a script) is
// not ours to let go of: only the launch lets go of our own killed run's
// keys (MotoreControllo::rilasciaRimastiPremuti).
TEST_F(DueComputer, ANewInjectorLeavesDownAKeyAnotherClientLeftDown) {
    const std::uint8_t keyShift = *WireKeyCodes::x11(b)->keycode(56);
    {
        TestInputClient morto(b);
        morto.key(keyShift, true);
        morto.sync();
    }
    ASSERT_TRUE(utenteB->keyHeld(keyShift)) << "XTest keeps it down after its client";
    {
        Attuatore nuovo({EventPoster::x11(b), WireKeyCodes::x11(b), monitorB, &principale});
        utenteB->sync();
    }
    EXPECT_TRUE(utenteB->keyHeld(keyShift));
    utenteB->key(keyShift, false);
    EXPECT_TRUE(tenutoSuB(keyShift, false));
}

TEST_F(DueComputer, GlobalPointsStartAtThePrimaryMonitor) {
    ASSERT_EQ(runChild({"xrandr", "-display", b, "--output", "DUMMY1", "--primary"}), 0);
    Attuatore suDummy1({EventPoster::x11(b), WireKeyCodes::x11(b), Displays::x11(b), &principale});
    suDummy1.esegui(prova::messaggio(TipoMessaggio::movimento, 0, 0, 0, 10, 10));
    EXPECT_TRUE(sulB(1930, 10)) << utenteB->pointer().x << ", " << utenteB->pointer().y;
    EXPECT_EQ(runChild({"xrandr", "-display", b, "--output", "DUMMY0", "--primary"}), 0);
}

// A real mouse with smooth-scroll axes, on Xorg's test input driver: the
// server also makes up wheel buttons for each click of the axes.
TEST(UnMouseVero, SmoothScrollingScrollsOnceAway) {
    char modello[] = "/tmp/orvanto-mouse-XXXXXX";
    const std::string cartella = ::mkdtemp(modello) ? modello : "";
    ASSERT_FALSE(cartella.empty());
    struct Pulizia {
        std::string cartella;
        ~Pulizia() { std::filesystem::remove_all(cartella); }
    } pulizia{cartella};
    TestXServer server(TestXServer::Kind::dummy, {}, {}, "1920x1080",
                       TestInputDevice::sections("s0", {{"mouse", "Pointer"}}, cartella));
    if (!server.running()) GTEST_SKIP() << server.failure();
    TestInputDevice mouse(cartella + "/mouse");
    ASSERT_TRUE(mouse.connected());
    auto muovi = [&](int asse, double quanto) {
        TestInputDevice::Valuators v;
        v.set(asse, quanto);
        return mouse.move(v);
    };

    MainQueue principale;
    const std::string d = server.name();
    Intercettatore intercettatore({RawInput::x11(d), EventTap::x11(d), WireKeyCodes::x11(d), ActiveWindow::x11(d),
                                   Displays::x11(d), nullptr, &principale});
    std::mutex serratura;
    std::vector<Messaggio> ricevuti;
    intercettatore.impostaManda([&](const Messaggio& m) {
        std::lock_guard lock(serratura);
        ricevuti.push_back(m);
    });
    ASSERT_TRUE(intercettatore.accendi(1920, 1080));
    ASSERT_TRUE(muovi(TestInputDevice::axisX, 3000)) << "onto the right edge";
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(muovi(TestInputDevice::axisX, 3));
    ASSERT_TRUE(principale.runUntil([&] { return intercettatore.diLa(); }, 10s));

    ASSERT_TRUE(muovi(TestInputDevice::axisVerticalScroll, TestInputDevice::scrollIncrement));
    ASSERT_TRUE(mouse.press(1, true)) << "the marker after it";
    ASSERT_TRUE(aspettaSenzaPrincipale([&] {
        std::lock_guard lock(serratura);
        return !ricevuti.empty() && ricevuti.back().tipo == TipoMessaggio::pulsante;
    }));
    std::vector<Messaggio> rotelle;
    {
        std::lock_guard lock(serratura);
        for (const auto& m : ricevuti)
            if (m.tipo == TipoMessaggio::rotella) rotelle.push_back(m);
    }
    ASSERT_EQ(rotelle.size(), 1u) << "the axes, not also the made-up button";
    EXPECT_EQ(rotelle[0].a, -10) << "one click down";
    EXPECT_EQ(rotelle[0].b, 0);
    mouse.press(1, false);
    intercettatore.spegni();
}

// The server frees what a process took as soon as it is gone, however it
// ends: a child takes A away and is killed.
TEST(UnProcessoCheTieneA, KilledItLeavesAFreeAtOnce) {
    if (const char* display = std::getenv("ORVANTO_TIENI_A")) {
        MainQueue principale;
        Intercettatore intercettatore({RawInput::x11(display), EventTap::x11(display), WireKeyCodes::x11(display),
                                       ActiveWindow::x11(display), Displays::x11(display), nullptr, &principale});
        intercettatore.impostaManda([](const Messaggio&) {});
        if (!intercettatore.accendi(1920, 1080)) std::_Exit(3);
        TestInputClient utente(display);
        utente.moveTo(1919, 540);
        for (int i = 0; i < 15; ++i) utente.moveBy(3, 0);
        if (!principale.runUntil([&] { return intercettatore.diLa(); }, 20s)) std::_Exit(4);
        std::printf("via\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (!server().perche.empty()) GTEST_SKIP() << server().perche;
    const std::string a = server().a->name();
    const auto* prova = testing::UnitTest::GetInstance()->current_test_info();
    ChildProcess figlio = spawnChild({ownExecutable(), std::string("--gtest_filter=") + prova->test_suite_name() + "." + prova->name()},
                                     {"ORVANTO_TIENI_A=" + a}, false, true);
    ASSERT_GE(figlio.pid, 0);
    std::string detto;
    const auto fine = std::chrono::steady_clock::now() + 30s;
    while (detto.find("via\n") == std::string::npos && std::chrono::steady_clock::now() < fine) {
        pollfd attesa{figlio.output, POLLIN, 0};
        if (::poll(&attesa, 1, 100) <= 0) continue;
        char pezzo[256];
        const ssize_t letti = ::read(figlio.output, pezzo, sizeof pezzo);
        if (letti <= 0) break;
        detto.append(pezzo, std::size_t(letti));
    }
    TestInputClient sonda(a);
    const bool presoPrima = sonda.grabPointer();
    ::kill(figlio.pid, SIGKILL);
    waitForChild(figlio.pid);
    ::close(figlio.output);
    ASSERT_NE(detto.find("via\n"), std::string::npos) << detto;
    EXPECT_FALSE(presoPrima) << "the child held A";
    const auto subito = std::chrono::steady_clock::now() + 2s;
    bool libero = false;
    while (!(libero = sonda.grabPointer()) && std::chrono::steady_clock::now() < subito) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(libero);
}

} // namespace
} // namespace orvanto
