// A sender lost between the screen's yes and its first datagram, between two
// simulated machines: A asks, and A is frozen before B's user allows it, so
// that A never hears the yes and never streams, then killed, as a sender
// that crashes, is unplugged or falls asleep at that moment. Nobody touches
// B again; A, started again, is asked on B as a new request within B's wait
// for a first datagram and a margin.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named, and both logs are printed.

#include "support/DueOrvantoProva.hpp"

#include "foundation/L10n.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PairedScreenEarlyLossTest : public DueOrvantoProva {
  protected:
    // A frozen process never ends by the signal that kills it.
    void primaDellaFine() override {
        if (MachineProcess* a = due_->orvanto(due_->a())) a->signal(SIGCONT);
    }

    bool bSays(const std::string& text, Clock::duration limit) {
        return TwoMachines::waitUntil([&] { return orvantoB().log().find(text) != std::string::npos; }, limit);
    }
};

TEST_F(PairedScreenEarlyLossTest, ASenderLostAfterBsYesAndBeforeItsFirstDatagramIsAskedAgainOnItsReturn) {
    // How long B's receiver waits for a first datagram: the most B may stay
    // taken by a session that never streams.
    constexpr auto attesaDiB = 60s;
    constexpr auto margine = 60s;
    due_->startOrvanto(b(), {"ORVANTO_SENDER_TIMEOUT=" + std::to_string(attesaDiB.count())});
    ASSERT_TRUE(due_->askForDigits());

    orvantoA().signal(SIGSTOP);
    ASSERT_TRUE(b().press(DueOrvanto::screenWindow(), L10n::text("pc.pair.once"), 5s)) << b().reader().dump();
    ASSERT_TRUE(bSays("In attesa pacchetti dal Sender", 30s)) << "B did not become the screen";
    orvantoA().signal(SIGKILL);
    const auto persa = Clock::now();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return !orvantoA().running(); }, 15s)) << "A did not end";

    // A's user starts it again and asks until B asks (a busy B answers at once).
    ::testing::AssertionResult chiesto = ::testing::AssertionFailure();
    while (!(chiesto = due_->askForDigits()) && Clock::now() - persa < attesaDiB + margine) {
    }
    ASSERT_TRUE(chiesto);
    EXPECT_LT(Clock::now() - persa, attesaDiB + margine);
    const std::string log = orvantoB().log();
    EXPECT_EQ(log.find("Primo packet ricevuto"), std::string::npos) << "A's stream had reached B";
    EXPECT_NE(log.find("prima del flusso: chiudo la sessione"), std::string::npos)
        << "B's session did not end with its link";
    EXPECT_TRUE(orvantoB().running());
}

} // namespace
} // namespace orvanto
