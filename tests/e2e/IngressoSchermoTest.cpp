// A's screen extended onto an iPad, played by the peer program on B's
// machine, and the iPad's input acting on A: A's user chooses the iPad in
// the screen window and extends, the iPad's user compares the digits and
// allows; then the iPad types and touches. A probe window on A tells what it
// was typed, A's X server where its pointer is. The pointer is the iPad's
// only through touches: its own pointer and button records are dropped. Under
// Lockdown nothing the iPad sends acts on A.
//
// On a failure A's log, the peer's lines, both screens and both accessibility
// trees are kept in a folder that is named.

#include "PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "platform/input/TestInputClient.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/TestPainter.hpp"

#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The Mac key code of A, which the iPad's keyboard sends.
constexpr int tastoA = 0;
// Where A's own pointer rests, away from every window the test looks at.
constexpr std::int16_t riposoX = 3, riposoY = 3;

class IngressoSchermoTest : public DueOrvantoProva {
  protected:
    void raccontaAltro() override {
        if (ipad_) std::cout << "--- the iPad\n" << ipad_->tutto();
        if (sonda_) std::cout << "--- A's probe\n" << sonda_->log();
    }
    void rilascia() override {
        sonda_.reset();
        ipad_.reset();
    }

    std::string title() const { return DueOrvanto::screenWindow(); }
    // The iPad's name: the computer name of B's machine, where it runs.
    std::string ipad() { return due_->machines().receiver().computerName; }

    // A extends onto the iPad as its user does: the iPad chosen in the
    // screen window, «Estendi», the iPad's user allowing once after reading
    // the digits A shows; done once A streams onto a new output.
    ::testing::AssertionResult estendiSullIPad(const std::vector<std::string>& ambienteA) {
        std::vector<std::string> argomenti = TwoMachines::enter(due_->machines().receiver());
        argomenti.erase(argomenti.begin());
        argomenti.insert(argomenti.end(), {PEER_SCHERMO, "ascolta", "--risposta", "manuale", "--annuncia", ipad(),
                                           "--dev", "ipad", "--ricevitore"});
        ipad_ = std::make_unique<PariProcesso>("nsenter", argomenti);
        if (!ipad_->riga("annunciato", 20s)) return ::testing::AssertionFailure() << "the iPad is not announced";

        due_->startOrvanto(a(), ambienteA);
        if (auto aperta = due_->openScreenWindow(a()); !aperta) return aperta;
        if (!a().control(title(), L10n::format("sc.finestra.voce", {ipad(), "Thunderbolt"}), AccessibleNode::comboBox,
                         30s))
            return ::testing::AssertionFailure() << "A does not list the iPad\n" << a().reader().dump();
        if (auto chiesto = due_->extend(); !chiesto) return chiesto;
        const auto richiesta = ipad_->riga("richiesta", 20s);
        if (!richiesta) return ::testing::AssertionFailure() << "the iPad was not asked";
        const std::string codice = richiesta->substr(0, richiesta->find(' '));
        if (const std::string suA = a().digits(title(), 10s); suA != codice)
            return ::testing::AssertionFailure() << "A shows \"" << suA << "\", the iPad " << codice;
        ipad_->scrivi("decidi una");
        if (!ipad_->riga("canale", 20s)) return ::testing::AssertionFailure() << "the iPad holds no session";

        const std::string display = due_->machines().sender().display->name();
        if (!TwoMachines::waitUntil([&] { return litOutputs(display).size() == 2; }, 60s))
            return ::testing::AssertionFailure() << "A turned no output on for the iPad";
        for (const auto& [nome, rect] : litOutputs(display))
            if (nome != "DUMMY0") esteso_ = rect;
        return ::testing::AssertionSuccess();
    }

    // The probe window on A, typing line focused, A's pointer at rest.
    void sondaSuA() {
        sonda_ = a().start({FINESTRA_SONDA}, "sonda");
        ASSERT_TRUE(a().reader().waitFor(
            [](const AccessibleNode& n) { return n.name == "Scritto" && n.focused() && n.showing(); }, 15s))
            << a().reader().dump();
        mano_ = std::make_unique<TestInputClient>(due_->machines().sender().display->name());
        ASSERT_TRUE(mano_->connected());
        mano_->moveTo(riposoX, riposoY);
        ASSERT_TRUE(TwoMachines::waitUntil([&] { return aRiposo(); }, 5s));
    }

    bool aRiposo() {
        const auto p = mano_->pointer();
        return p.x == riposoX && p.y == riposoY;
    }
    bool nellEsteso() {
        const auto p = mano_->pointer();
        return p.x >= esteso_.x && p.x < esteso_.x + esteso_.width && p.y >= esteso_.y &&
               p.y < esteso_.y + esteso_.height;
    }
    bool sondaDice(const std::string& riga) { return sonda_->log().find(riga + "\n") != std::string::npos; }

    std::unique_ptr<PariProcesso> ipad_;
    std::unique_ptr<MachineProcess> sonda_;
    std::unique_ptr<TestInputClient> mano_;
    PixelRect esteso_;
};

TEST_F(IngressoSchermoTest, TheIPadsKeyAndTouchActOnAWhileItsPointerAndButtonRecordsAreDropped) {
    ASSERT_TRUE(estendiSullIPad({}));
    ASSERT_NO_FATAL_FAILURE(sondaSuA());
    const auto premi = a().reader().waitFor("Premi", AccessibleNode::pushButton, 5s);
    ASSERT_TRUE(premi) << a().reader().dump();

    // A click on the probe's button by pointer records, then a key: the key
    // comes after them on the same session.
    ipad_->scrivi("movimento " + std::to_string(premi->centreX()) + " " + std::to_string(premi->centreY()));
    ipad_->scrivi("pulsante 1");
    ipad_->scrivi("pulsante 0");
    ipad_->scrivi("tasto " + std::to_string(tastoA) + " 1");
    ipad_->scrivi("tasto " + std::to_string(tastoA) + " 0");
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return sondaDice("scritto a"); }, 10s)) << sonda_->log();
    EXPECT_EQ(sonda_->log().find("premuto"), std::string::npos) << sonda_->log();
    EXPECT_TRUE(aRiposo()) << "A's pointer at " << mano_->pointer().x << "," << mano_->pointer().y;

    // A finger down and moving: the pointer is on the iPad's output until
    // the finger lifts, then back where it was.
    ipad_->scrivi("tocco 1 0.5 0.5");
    ipad_->scrivi("tocco 2 0.25 0.75");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return nellEsteso(); }, 10s))
        << "A's pointer at " << mano_->pointer().x << "," << mano_->pointer().y << ", the iPad's output at "
        << esteso_.x << "," << esteso_.y << " " << esteso_.width << "x" << esteso_.height;
    ipad_->scrivi("tocco 4 0.25 0.75");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return aRiposo(); }, 10s))
        << "A's pointer at " << mano_->pointer().x << "," << mano_->pointer().y;
}

TEST_F(IngressoSchermoTest, UnderLockdownNothingTheIPadSendsActsOnA) {
    ASSERT_TRUE(estendiSullIPad({"ORVANTO_LOCKDOWN=1"}));
    ASSERT_NO_FATAL_FAILURE(sondaSuA());

    ipad_->scrivi("tasto " + std::to_string(tastoA) + " 1");
    ipad_->scrivi("tasto " + std::to_string(tastoA) + " 0");
    ipad_->scrivi("tocco 1 0.5 0.5");
    ipad_->scrivi("tocco 2 0.25 0.75");
    // The rhythm signal after them, on the same session, is told in A's log:
    // by then A has handled them.
    ipad_->scrivi("ritmo");
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return orvantoA().log().find(ipad() + " perde i disegni") != std::string::npos; }, 15s));
    EXPECT_TRUE(aRiposo()) << "A's pointer at " << mano_->pointer().x << "," << mano_->pointer().y;
    // A's own keyboard still types, and the probe got nothing before it.
    a().keyboard().chord({a().keyboard().keyOf(XK_b)});
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return sondaDice("scritto b"); }, 10s)) << sonda_->log();
    EXPECT_EQ(sonda_->log().find("scritto a"), std::string::npos) << sonda_->log();
    EXPECT_TRUE(orvantoA().running());
}

} // namespace
} // namespace orvanto
