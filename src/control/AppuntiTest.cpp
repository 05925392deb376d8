#include "control/Appunti.hpp"

#include "platform/clipboard/FakeClipboard.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

Clipboard::Offer copiato(std::string testo) {
    Clipboard::Offer offer;
    offer.types = {"UTF8_STRING"};
    offer.text = std::move(testo);
    return offer;
}

// The watch's own timing, on a clock that never moves: reads that take
// long, and a watch stopped or gone while one is under way.
class AppuntiTest : public ::testing::Test {
protected:
    AppuntiTest() {
        appunti->manda = [this](const std::string& testo) { mandati.push_back(testo); };
    }

    // What the notices and the reads posted, and what that posted in turn.
    void guarda() {
        coda.drain();
        coda.drain();
    }

    ManualClock orologio;
    MainQueue coda{orologio};
    FakeClipboard clipboard;
    std::optional<Appunti> appunti{std::in_place, Appunti::Collegamenti{clipboard, coda}};
    std::vector<std::string> mandati;
};

// The clipboard tells of each change: nothing waits for a timer.
TEST_F(AppuntiTest, ACopyIsSentAsSoonAsTheClipboardTellsOfItWithNoTimeGoingBy) {
    appunti->avvia();
    clipboard.copy(copiato("subito"));
    guarda();
    EXPECT_EQ(mandati, std::vector<std::string>{"subito"});
    appunti->ferma();
    clipboard.copy(copiato("fermo"));
    guarda();
    EXPECT_EQ(mandati, std::vector<std::string>{"subito"}) << "a stopped watch reads nothing";
    EXPECT_EQ(clipboard.reads(), 1);
}

TEST_F(AppuntiTest, ACopyMadeWhileAReadIsUnderWayIsReadAfterIt) {
    appunti->avvia();
    clipboard.hold();
    clipboard.copy(copiato("uno"));
    guarda();
    clipboard.copy(copiato("due"));
    guarda();
    EXPECT_EQ(clipboard.reads(), 1) << "one read at a time";
    clipboard.letGo();
    coda.drain();
    EXPECT_EQ(mandati, std::vector<std::string>{"uno"});
    guarda();
    EXPECT_EQ(mandati, (std::vector<std::string>{"uno", "due"}));
}

TEST_F(AppuntiTest, TheAnswerOfAReadUnderWayWhenTheWatchStopsIsDropped) {
    appunti->avvia();
    clipboard.hold();
    clipboard.copy(copiato("uno"));
    guarda();
    appunti->ferma();
    appunti->avvia();
    clipboard.letGo();
    coda.drain();
    clipboard.copy(copiato("due"));
    guarda();
    EXPECT_EQ(mandati, std::vector<std::string>{"due"});
}

TEST_F(AppuntiTest, AnAnswerAfterTheWatchIsGoneDoesNothing) {
    appunti->avvia();
    clipboard.hold();
    clipboard.copy(copiato("uno"));
    guarda();
    appunti.reset();
    clipboard.letGo();
    coda.drain();
    EXPECT_TRUE(mandati.empty());
}

TEST_F(AppuntiTest, StartingAgainWhileRunningKeepsTheChangeSeenSince) {
    appunti->avvia();
    clipboard.copy(copiato("uno"));
    appunti->avvia();
    guarda();
    EXPECT_EQ(mandati, std::vector<std::string>{"uno"});
}

} // namespace
} // namespace orvanto
