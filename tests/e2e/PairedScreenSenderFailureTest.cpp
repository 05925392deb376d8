// A sender whose session fails after the screen's yes, between two simulated
// machines: A's X server has every output in use, so the additional screen
// A would turn on cannot be made. A says why on its bar, and tells B at once:
// B's window over its screen goes and B is back in its screen window, which
// says that A ended the session, long before B's wait for a first datagram
// would have ended it.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named, and both logs are printed.

#include "support/DueOrvantoProva.hpp"

#include "foundation/L10n.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PairedScreenSenderFailureTest : public DueOrvantoProva {};

TEST_F(PairedScreenSenderFailureTest, ASenderThatCannotMakeItsScreenAfterTheYesFreesTheScreenAndBSaysSo) {
    // What B would wait for a first datagram: B must be freed well before.
    constexpr auto attesaDiB = 120s;
    due_->startOrvanto(b(), {"ORVANTO_SENDER_TIMEOUT=" + std::to_string(attesaDiB.count())});
    ASSERT_TRUE(due_->askForDigits());

    const TestXServer& xDiA = *due_->machines().sender().display;
    int prese = 0;
    for (int n = 1; n < 16; ++n, ++prese)
        if (!xDiA.enableOutput("DUMMY" + std::to_string(n), 320, 200, "--right-of", "DUMMY" + std::to_string(n - 1)))
            break;
    ASSERT_GT(prese, 0) << "no output of A's X server could be taken";

    ASSERT_TRUE(b().press(DueOrvanto::screenWindow(), L10n::text("pc.pair.once"), 5s)) << b().reader().dump();
    const auto si = Clock::now();

    // A's bar gives the cause and what to do.
    EXPECT_TRUE(a().reader().waitFor(L10n::text("senderengine.step.display.no_output"), AccessibleNode::label, 60s))
        << a().reader().dump();

    const std::string nomeDiA = due_->machines().sender().computerName;
    const std::string detto = L10n::format("sc.sessione.finita", {nomeDiA});
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return orvantoB().log().find(detto) != std::string::npos; }, 60s))
        << "B was not told";
    EXPECT_LT(Clock::now() - si, attesaDiB / 4);
    const PixelRect schermo = b().screen().screen();
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto grande = b().screen().largest("orvanto");
            return !grande || grande->rect.width != schermo.width || grande->rect.height != schermo.height;
        },
        15s))
        << "B still shows its window over the screen";
    EXPECT_TRUE(b().window(DueOrvanto::screenWindow(), 15s)) << "B is not back in its screen window\n"
                                                              << b().reader().dump();
    EXPECT_TRUE(orvantoA().running());
    EXPECT_TRUE(orvantoB().running());
}

} // namespace
} // namespace orvanto
