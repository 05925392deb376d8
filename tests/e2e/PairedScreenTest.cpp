// A's screen extended onto B's between two simulated machines, as their two
// users work it: A's user asks from the screen window, both compare the six
// digits, B's user answers on the panel, and each side is judged from what
// its user sees (windows read as assistive technology reads them, the X
// servers' outputs and pictures) and from its log's states.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named, and both logs are printed.

#include "support/DueOrvantoProva.hpp"
#include "support/PaintedFrames.hpp"
#include "support/TestPainter.hpp"

#include "foundation/L10n.hpp"

#include <algorithm>
#include <csignal>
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
using Clock = std::chrono::steady_clock;

bool logShows(const MachineProcess& process, const std::string& text, Clock::duration limit = 15s) {
    return TwoMachines::waitUntil([&] { return process.log().find(text) != std::string::npos; }, limit);
}

class PairedScreenTest : public DueOrvantoProva {
  protected:
    void rilascia() override { painter_.reset(); }

    std::string title() const { return DueOrvanto::screenWindow(); }
    std::string nameOfA() { return due_->machines().sender().computerName; }
    std::string nameOfB() { return due_->machines().receiver().computerName; }

    // How often A's log says `text`.
    std::size_t inLogOfA(const std::string& text) {
        const std::string log = orvantoA().log();
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    std::size_t requestsOfA() { return inLogOfA("Chiedo a " + nameOfB()); }

    // A asks until B answers other than busy or wait (B holds back a
    // requester whose request it showed and did not take): the digits B
    // shows then, empty when it answered without asking its user.
    std::string askPastTheCoolDown() {
        const auto turnedAway = [&] {
            return inLogOfA(L10n::format("sc.esito.occupato", {nameOfB()})) +
                   inLogOfA(L10n::format("sc.esito.attendi", {nameOfB()}));
        };
        for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
            const std::size_t busyBefore = turnedAway(), before = orvantoA().log().size();
            if (!due_->extend()) return {};
            std::string onB;
            TwoMachines::waitUntil(
                [&] {
                    return !(onB = b().digits(title(), 0s)).empty() || turnedAway() > busyBefore ||
                           orvantoA().log().find(L10n::format("sc.esito.rifiutato", {nameOfB()}), before) !=
                               std::string::npos;
                },
                25s);
            if (turnedAway() == busyBefore) return onB;
        }
        return {};
    }

    // B's window over its whole screen, the one that shows A's stream.
    std::optional<ShownWindow> streamWindow(Clock::duration limit) {
        const PixelRect screen = b().screen().screen();
        std::optional<ShownWindow> found;
        TwoMachines::waitUntil(
            [&] {
                found = b().screen().largest("orvanto");
                return found && found->rect.width == screen.width && found->rect.height == screen.height;
            },
            limit);
        return found;
    }

    // The painter's numbered frames on A's new output, as B's window shows
    // them: their numbers rise and the median PSNR against the painted
    // frames is what is returned (0 when too few were read).
    double medianPsnrOfThePaintedFrames() {
        const auto& extension = due_->extension();
        painter_ = std::make_unique<TestPainter>(due_->machines().sender().display->name(), extension.rect);
        EXPECT_TRUE(painter_->ready()) << painter_->failure();
        if (!painter_->ready()) return 0;
        painter_->start(30);
        const auto window = streamWindow(20s);
        EXPECT_TRUE(window) << "B shows no window over its screen";
        if (!window) return 0;
        const PixelRect shown = fittedRect(extension.rect.width, extension.rect.height, window->rect);
        std::vector<std::uint32_t> numbers;
        std::vector<double> psnrs;
        // Slow builds read fewer frames a second: the count, not the time, ends the run.
        const auto end = Clock::now() + 90s;
        while (psnrs.size() < 30 && Clock::now() < end) {
            const Picture seen = b().screen().grab(shown);
            const auto number =
                seen.empty() ? std::nullopt
                             : FrameStrip::read(seen, {0, 0, shown.width, shown.height}, extension.rect.height);
            // Each frame once: a read of the frame before is passed over.
            if (number && (numbers.empty() || *number != numbers.back()) && painter_->painted().count(*number)) {
                numbers.push_back(*number);
                psnrs.push_back(psnr(seen, scaledTo(paintedFrame(*number, extension.rect.width,
                                                                 extension.rect.height),
                                                    shown.width, shown.height)));
            }
        }
        EXPECT_GE(psnrs.size(), 15u) << "the painter's frame numbers were not read from B's window";
        if (psnrs.size() < 15) return 0;
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "the picture went back to an older frame";
        EXPECT_GT(numbers.back(), numbers.front()) << "the picture does not move";
        std::nth_element(psnrs.begin(), psnrs.begin() + static_cast<long>(psnrs.size() / 2), psnrs.end());
        const double median = psnrs[psnrs.size() / 2];
        std::cout << "median PSNR " << median << " dB over " << psnrs.size() << " frames\n";
        return median;
    }

    // The session over on both sides: A's output off, B's stream window gone.
    void expectBothEnded() {
        const std::string display = due_->machines().sender().display->name();
        EXPECT_TRUE(TwoMachines::waitUntil([&] { return litOutputs(display).size() == 1; }, 15s))
            << "A's output stayed on";
        const PixelRect screen = b().screen().screen();
        EXPECT_TRUE(TwoMachines::waitUntil(
            [&] {
                const auto largest = b().screen().largest("orvanto");
                return !largest || largest->rect.width != screen.width || largest->rect.height != screen.height;
            },
            15s))
            << "B still shows the stream";
        EXPECT_TRUE(orvantoA().running());
        EXPECT_TRUE(orvantoB().running());
    }

    std::unique_ptr<TestPainter> painter_;
};

TEST_F(PairedScreenTest, TheSameSixDigitsAndAllowAlwaysExtendAOntoBUntilAStops) {
    ASSERT_TRUE(due_->pairAndExtend());
    EXPECT_GE(medianPsnrOfThePaintedFrames(), 35.0);

    ASSERT_TRUE(due_->stop(a()));
    expectBothEnded();
}

// These desktops have no tray host, and in session the sender shows no
// window: its screen shortcut and a second launch bring up its screen
// window, whose Stop ends the session.
TEST_F(PairedScreenTest, WithoutATrayTheShortcutAndASecondLaunchBringUpTheSendersStop) {
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_FALSE(a().window(title(), 0s)) << "A showed its screen window in session already";
    auto& keyboard = a().keyboard();
    const auto super = keyboard.modifier(TestKeyboard::superL).second;
    const auto shift = keyboard.modifier(TestKeyboard::shiftL).second;
    ASSERT_NE(super, 0);
    ASSERT_NE(shift, 0);
    keyboard.chord({super, shift, keyboard.keyOf('e')});
    ASSERT_TRUE(a().window(title(), 15s)) << "the shortcut brought no screen window\n" << orvantoA().log();
    ASSERT_TRUE(a().press(title(), L10n::text("sc.riga.ferma"), 10s)) << a().reader().dump();
    expectBothEnded();

    ASSERT_TRUE(due_->extend());
    ASSERT_TRUE(due_->waitForStream());
    ASSERT_FALSE(a().window(title(), 0s)) << "A's screen window stayed open in the new session";
    ASSERT_TRUE(due_->relaunch(a()));
    ASSERT_TRUE(a().window(title(), 15s)) << "the second launch brought no screen window\n" << orvantoA().log();
    EXPECT_FALSE(a().window("Orvanto", 0s)) << "the second launch showed the start window as well";
    ASSERT_TRUE(a().press(title(), L10n::text("sc.riga.ferma"), 10s)) << a().reader().dump();
    expectBothEnded();
}

TEST_F(PairedScreenTest, ARememberedYesExtendsWithoutDigitsAfterBsArrivalBarUntilBStops) {
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(a()));
    expectBothEnded();

    ASSERT_TRUE(due_->extend());
    // B counts the arrival down on its bar, A says so; neither shows digits.
    const auto bar = b().reader().waitFor(L10n::text("sc.arrivo.ora"), AccessibleNode::pushButton, 15s);
    ASSERT_TRUE(bar) << b().reader().dump();
    const auto shown = Clock::now();
    EXPECT_TRUE(a().reader().waitFor(
        L10n::format("sc.stato.avviso.altro", {due_->machines().receiver().computerName}), AccessibleNode::label,
        5s))
        << a().reader().dump();
    EXPECT_EQ(b().digits(title(), 0s), "");
    EXPECT_EQ(a().digits(title(), 0s), "");
    ASSERT_TRUE(due_->waitForStream());
    // Nobody pressed the bar: the stream came at the end of its count.
    const auto counted = Clock::now() - shown;
    EXPECT_GE(counted, 3s) << "the bar did not count";
    EXPECT_GE(medianPsnrOfThePaintedFrames(), 35.0);

    ASSERT_TRUE(due_->stop(b()));
    expectBothEnded();
}

TEST_F(PairedScreenTest, ASenderGoneWhileBShowsTheDigitsClosesBsPanelAndItsNextRequestIsAskedAgain) {
    ASSERT_TRUE(due_->askForDigits());
    orvantoA().signal(SIGKILL);
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return b().digits(title(), 0s).empty(); }, 15s))
        << "B's panel stayed open";
    EXPECT_TRUE(logShows(orvantoB(), L10n::format("sc.richiesta.annullata", {nameOfA()})));

    // B cools down on A's address after a cancelled request: A, started
    // again, may first hear that B is busy; its user asks again until B asks.
    due_->startOrvanto(a());
    const std::string onB = askPastTheCoolDown();
    EXPECT_EQ(onB.size(), 6u) << b().reader().dump();
    EXPECT_EQ(a().digits(title(), 5s), onB);
}

TEST_F(PairedScreenTest, AScreenGoneWhileASenderWaitsIsNotAskedAgainAndNothingIsExtended) {
    ASSERT_TRUE(due_->askForDigits());
    orvantoB().signal(SIGKILL);
    // A's panel closes with the outcome told in its window.
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return a().digits(title(), 0s).empty(); }, 30s))
        << "A's panel stayed open";
    const auto told = a().reader().waitFor(
        [&](const AccessibleNode& n) {
            return n.role == AccessibleNode::label && n.showing() && n.name.find(nameOfB()) != std::string::npos &&
                   n.name != L10n::format("sc.finestra.voce", {nameOfB(), "Thunderbolt"});
        },
        30s);
    EXPECT_TRUE(told) << a().reader().dump();
    if (told) std::cout << "A tells its user: " << told->name << "\n";
    EXPECT_EQ(requestsOfA(), 1u) << orvantoA().log();
    EXPECT_EQ(litOutputs(due_->machines().sender().display->name()).size(), 1u);
    EXPECT_TRUE(orvantoA().running());
}

TEST_F(PairedScreenTest, ASenderKilledInSessionEndsBsRoleAndOnceStartedAgainExtendsAgain) {
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(streamWindow(20s));
    orvantoA().signal(SIGKILL);
    EXPECT_TRUE(logShows(orvantoB(), "Filo della sessione chiuso (", 20s));
    EXPECT_TRUE(logShows(orvantoB(), "KZ-7009", 20s));
    const PixelRect screen = b().screen().screen();
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto largest = b().screen().largest("orvanto");
            return !largest || largest->rect.width != screen.width || largest->rect.height != screen.height;
        },
        15s))
        << "B still shows the stream";

    // B is back to listening: A, started again, extends with one «Estendi».
    due_->startOrvanto(a());
    ASSERT_TRUE(due_->extend());
    ASSERT_TRUE(due_->waitForStream());
    EXPECT_GE(medianPsnrOfThePaintedFrames(), 35.0);
}

TEST_F(PairedScreenTest, AScreenKilledInSessionAndStartedAgainIsExtendedOntoAgainWithoutRestartingA) {
    ASSERT_TRUE(due_->pairAndExtend());
    orvantoB().signal(SIGKILL);
    EXPECT_TRUE(logShows(orvantoA(), "KZ-7009", 20s));
    const std::string display = due_->machines().sender().display->name();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return litOutputs(display).size() == 1; }, 15s))
        << "A's output stayed on";

    due_->startOrvanto(b());
    ASSERT_TRUE(due_->extend());
    ASSERT_TRUE(due_->waitForStream());
    EXPECT_GE(medianPsnrOfThePaintedFrames(), 35.0);
    EXPECT_TRUE(orvantoA().running());
}

TEST_F(PairedScreenTest, AScreenGoneAfterItsYesIsShownAsAnErrorOnTheSendersConnectionBar) {
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(a()));
    expectBothEnded();

    const std::size_t before = orvantoA().log().size();
    ASSERT_TRUE(due_->extend());
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return orvantoA().log().find(nameOfB() + " ha detto sì", before) != std::string::npos; }, 20s));
    orvantoB().signal(SIGKILL);
    // The bar leaves its first step for its error, in words, once A gives up
    // finding B's stream (its search lasts a minute).
    const auto error = a().reader().waitFor(L10n::format("sc.esito.non.riuscito", {nameOfB()}),
                                            AccessibleNode::label, 90s);
    EXPECT_TRUE(error) << a().reader().dump();
    EXPECT_EQ(litOutputs(due_->machines().sender().display->name()).size(), 1u);
    EXPECT_TRUE(orvantoA().running());
}

TEST_F(PairedScreenTest, AScreenWhoseAvahiStopsAfterItsYesIsShownAsAnErrorOnTheSendersConnectionBar) {
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(a()));
    expectBothEnded();

    ASSERT_TRUE(due_->extend());
    // B said yes and counts down before it becomes the screen: its
    // announcements go before its stream is published.
    ASSERT_TRUE(b().reader().waitFor(L10n::text("sc.arrivo.ora"), AccessibleNode::pushButton, 15s))
        << b().reader().dump();
    std::vector<std::string> stopAvahi = TwoMachines::enter(due_->machines().receiver());
    stopAvahi.insert(stopAvahi.end(), {"avahi-daemon", "-k"});
    ASSERT_EQ(runChild(stopAvahi), 0);

    const auto error = a().reader().waitFor(L10n::format("sc.esito.non.riuscito", {nameOfB()}),
                                            AccessibleNode::label, 90s);
    EXPECT_TRUE(error) << a().reader().dump();
    EXPECT_TRUE(orvantoA().running());
}

TEST_F(PairedScreenTest, AForgottenSenderIsAskedAgainAndOnceBlockedIsRefusedWithoutAPanel) {
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(a()));
    expectBothEnded();

    // B's user forgets A in the sheet of remembered decisions.
    ASSERT_TRUE(due_->openScreenWindow(b()));
    ASSERT_TRUE(b().press(title(), L10n::text("pc.decided.manage"))) << b().reader().dump();
    ASSERT_TRUE(b().press("", L10n::text("pc.decided.remove.a11y"))) << b().reader().dump();
    ASSERT_TRUE(b().press("", L10n::text("pc.decided.done"))) << b().reader().dump();
    ASSERT_TRUE(b().reader().waitFor(L10n::text("sc.consensi.vuoto"), AccessibleNode::label, 10s))
        << b().reader().dump();

    const std::string refused = L10n::format("sc.esito.rifiutato", {nameOfB()});
    const std::string onB = askPastTheCoolDown();
    ASSERT_EQ(onB.size(), 6u) << "B did not ask again\n" << b().reader().dump();
    EXPECT_EQ(a().digits(title(), 5s), onB);
    ASSERT_TRUE(b().press(title(), L10n::text("pc.pair.block"))) << b().reader().dump();
    EXPECT_TRUE(a().reader().waitFor(refused, AccessibleNode::label, 15s)) << a().reader().dump();
    EXPECT_EQ(inLogOfA(refused), 1u);

    // Refused again, now without asking B's user.
    EXPECT_EQ(askPastTheCoolDown(), "");
    EXPECT_EQ(inLogOfA(refused), 2u) << orvantoA().log();
    EXPECT_EQ(inLogOfA(nameOfB() + " ha detto sì"), 1u);
    EXPECT_EQ(litOutputs(due_->machines().sender().display->name()).size(), 1u);
}

} // namespace
} // namespace orvanto
