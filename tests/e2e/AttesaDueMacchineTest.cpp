// A's session onto B suspended and resumed as a laptop's lid does it, between
// two simulated machines: logind on A's own system bus says it is about to
// sleep, A is frozen, then thawed and told it woke. B, whose user chose to
// wait, shows its waiting screen meanwhile; A, which proved B's key in the
// first handshake, comes back on the same cable without asking anybody, and
// B shows the picture again.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named, and both logs are printed.

#include "support/DueOrvantoProva.hpp"
#include "support/PaintedFrames.hpp"
#include "support/TestPainter.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/session/TestLogind.hpp"

#include <chrono>
#include <csignal>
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
using Clock = std::chrono::steady_clock;

class AttesaDueMacchineTest : public DueOrvantoProva {
  protected:
    void SetUp() override {
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        // A's login manager answers on A's own bus before A starts. Only its
        // connection, opened as it is made, may take that address: both
        // sides' processes inherit this environment and keep their own bus.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", DueOrvanto::systemBus(due_->machines().sender()).c_str(), 1);
        logind_ = std::make_unique<TestLogind>();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!logind_->running()) GTEST_SKIP() << "no login manager could be put on the sender's system bus";
    }
    // A frozen process never ends by the signal that kills it.
    void primaDellaFine() override {
        if (MachineProcess* a = due_->orvanto(due_->a())) a->signal(SIGCONT);
    }
    // Its bus lives in A's sandbox, which goes with the machines.
    void rilascia() override { logind_.reset(); }

    std::string nameOfA() { return due_->machines().sender().computerName; }
    std::string nameOfB() { return due_->machines().receiver().computerName; }

    // Whether A's log says `text` past `from` within `limit`.
    bool aSays(const std::string& text, std::size_t from, Clock::duration limit) {
        return TwoMachines::waitUntil([&] { return orvantoA().log().find(text, from) != std::string::npos; },
                                      limit);
    }

    // The output A streams onto, once it has one beside its own.
    std::optional<PixelRect> extension(Clock::duration limit) {
        const std::string display = due_->machines().sender().display->name();
        std::optional<PixelRect> found;
        TwoMachines::waitUntil(
            [&] {
                found.reset();
                for (const auto& [name, rect] : litOutputs(display))
                    if (name != "DUMMY0") found = rect;
                return found.has_value();
            },
            limit);
        return found;
    }

    // Whether numbered frames painted on A's `output` show on B, rising,
    // within `limit`: the picture of a live session.
    bool paintedFramesRiseOnB(PixelRect output, Clock::duration limit) {
        TestPainter painter(due_->machines().sender().display->name(), output);
        EXPECT_TRUE(painter.ready()) << painter.failure();
        if (!painter.ready()) return false;
        painter.start(30);
        const PixelRect screen = b().screen().screen();
        const PixelRect shown = fittedRect(output.width, output.height, screen);
        std::vector<std::uint32_t> seen;
        TwoMachines::waitUntil(
            [&] {
                const Picture picture = b().screen().grab(shown);
                const auto number = picture.empty() ? std::nullopt
                                                    : FrameStrip::read(picture, {0, 0, shown.width, shown.height},
                                                                       output.height);
                if (number && painter.painted().count(*number) && (seen.empty() || *number > seen.back()))
                    seen.push_back(*number);
                return seen.size() >= 3;
            },
            limit);
        return seen.size() >= 3;
    }

    std::unique_ptr<TestLogind> logind_;
};

TEST_F(AttesaDueMacchineTest, ASleepingSenderIsAwaitedBehindTheWaitingScreenAndComesBackOnItsOwn) {
    // B's user chooses to wait an hour, in B's screen window.
    due_->startOrvanto(b());
    ASSERT_TRUE(due_->openScreenWindow(b()));
    const auto durata = b().control(DueOrvanto::screenWindow(), L10n::text("sc.attesa.durata.mai"),
                                    AccessibleNode::comboBox, 15s);
    ASSERT_TRUE(durata) << b().reader().dump();
    ASSERT_TRUE(b().choose(*durata, L10n::text("sc.attesa.durata.ore1"))) << b().reader().dump();

    // The first session proves B's key with the digits; the second, remembered, is the one that may come back.
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(a()));
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return litOutputs(due_->machines().sender().display->name()).size() == 1; }, 15s))
        << "A's output stayed on";
    ASSERT_TRUE(due_->extend());
    ASSERT_TRUE(due_->waitForStream());
    ASSERT_TRUE(aSays(nameOfB() + " mi aspetterà per 1 h se vado in stop", 0, 15s)) << "B's promise never reached A";
    const auto output = extension(10s);
    ASSERT_TRUE(output);
    ASSERT_TRUE(paintedFramesRiseOnB(*output, 60s)) << "B shows no picture of A's output";

    std::size_t before = orvantoA().log().size();
    logind_->prepareForSleep(true);
    ASSERT_TRUE(aSays("Vado in stop: detto a " + nameOfB(), before, 15s));
    orvantoA().signal(SIGSTOP);

    const std::string attesa = L10n::format("sc.attesa.schermata.titolo", {Testo::perMostrare(nameOfA())});
    EXPECT_TRUE(b().window(attesa, 90s)) << "B shows no waiting screen\n" << b().reader().dump();

    before = orvantoA().log().size();
    orvantoA().signal(SIGCONT);
    logind_->prepareForSleep(false);
    ASSERT_TRUE(aSays("Risveglio: mi ricollego a " + nameOfB(), before, 15s));
    ASSERT_TRUE(aSays("Ritorno: ricollegato a " + nameOfB() + ", la chiave è la stessa", before, 90s));
    EXPECT_TRUE(aSays("✅ Pipeline completa avviata.", before, 60s)) << "A did not stream again";
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return !b().window(attesa, 0s); }, 30s))
        << "B's waiting screen stayed\n" << b().reader().dump();
    const auto after = extension(30s);
    ASSERT_TRUE(after) << "A turned no output on again";
    EXPECT_TRUE(paintedFramesRiseOnB(*after, 60s)) << "the picture did not come back on B";
    EXPECT_EQ(b().digits(DueOrvanto::screenWindow(), 0s), "") << "B asked for the digits on the way back";
    EXPECT_TRUE(orvantoA().running());
    EXPECT_TRUE(orvantoB().running());
}

} // namespace
} // namespace orvanto
