#include "receiver/pipeline/DisplayWindowCore.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Transizione = DisplayWindowCore::Transizione;

// A window whose window system confirms transitions when the test says so.
class FakeWindow final : public DisplayWindowCore {
  public:
    explicit FakeWindow(WorkQueue& main) : DisplayWindowCore(main) {}

    void mostra() override { shown = true; }
    bool visibile() const override { return shown && !closed; }
    bool inTuttoSchermo() const override { return full; }
    void alternaTuttoSchermo() override {
        ++toggles;
        entering = !full;
        transizione(entering ? Transizione::willEnter : Transizione::willExit);
    }
    // The window system has done what was asked.
    void conferma() {
        full = entering;
        transizione(full ? Transizione::didEnter : Transizione::didExit);
    }

    bool shown = false;
    bool full = false;
    bool entering = false;
    bool closed = false;
    int toggles = 0;

  protected:
    void ordinaFuoriEChiudi() override { closed = true; }
};

class DisplayWindowCoreTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeWindow> window() {
        auto made = std::make_shared<FakeWindow>(main);
        made->mostra();
        return made;
    }
    std::shared_ptr<FakeWindow> fullScreenWindow() {
        auto made = window();
        made->alternaTuttoSchermo();
        made->conferma();
        return made;
    }
    void advance(Clock::Duration by) {
        clock.advance(by);
        main.drain();
    }
    std::function<void()> note(std::string what) {
        return [this, what] { ran.push_back(what); };
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    std::vector<std::string> ran;
};

TEST_F(DisplayWindowCoreTest, TransitionsMarkTheAnimation) {
    auto w = window();
    EXPECT_FALSE(w->animazioneTuttoSchermo());
    w->alternaTuttoSchermo();
    EXPECT_TRUE(w->animazioneTuttoSchermo());
    w->conferma();
    EXPECT_FALSE(w->animazioneTuttoSchermo());
    EXPECT_TRUE(w->inTuttoSchermo());
}

TEST_F(DisplayWindowCoreTest, AWindowedCloseIsImmediate) {
    auto w = window();
    w->chiudiUscendoDalTuttoSchermo();
    EXPECT_TRUE(w->closed);
    EXPECT_EQ(DisplayWindowCore::chiusureInCorso(), 0u);
    DisplayWindowCore::whenClosingDone(note("at once"));
    EXPECT_EQ(ran, std::vector<std::string>{"at once"});
}

TEST_F(DisplayWindowCoreTest, AFullScreenWindowLeavesFirstAndClosesOnTheConfirmedExit) {
    auto w = fullScreenWindow();
    w->chiudiUscendoDalTuttoSchermo();
    EXPECT_EQ(w->toggles, 2) << "asked to leave at once";
    EXPECT_FALSE(w->closed);
    EXPECT_EQ(DisplayWindowCore::chiusureInCorso(), 1u);
    DisplayWindowCore::whenClosingDone(note("first"));
    DisplayWindowCore::whenClosingDone(note("second"));
    advance(500ms);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(w->toggles, 2) << "no second request while the first runs";

    w->conferma();
    EXPECT_TRUE(w->closed);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(DisplayWindowCore::chiusureInCorso(), 0u);
    advance(5s);
    EXPECT_TRUE(log.lines().empty()) << "the time-out of a concluded closing does nothing";
}

TEST_F(DisplayWindowCoreTest, WithoutAConfirmedExitTheWindowClosesAfterTheWaitingTime) {
    auto w = fullScreenWindow();
    w->chiudiUscendoDalTuttoSchermo();
    DisplayWindowCore::whenClosingDone(note("queued"));
    advance(3900ms);
    EXPECT_FALSE(w->closed);
    advance(100ms);
    EXPECT_TRUE(w->closed);
    EXPECT_EQ(ran, std::vector<std::string>{"queued"});
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[DisplayWindow] ⚠️ chiusa allo scadere del tempo: il gestore "
                                       "delle finestre non ha avvisato l'uscita dal tutto schermo"});
    w->conferma();
    EXPECT_EQ(ran.size(), 1u) << "a late exit concludes nothing twice";
}

TEST_F(DisplayWindowCoreTest, CallbacksWaitForTheLastOfTwoClosings) {
    auto first = fullScreenWindow();
    auto second = fullScreenWindow();
    first->chiudiUscendoDalTuttoSchermo();
    second->chiudiUscendoDalTuttoSchermo();
    DisplayWindowCore::whenClosingDone(note("after both"));
    first->conferma();
    EXPECT_TRUE(ran.empty());
    second->conferma();
    EXPECT_EQ(ran, std::vector<std::string>{"after both"});
}

TEST_F(DisplayWindowCoreTest, AWindowClosedWhileEnteringLeavesRightAfterEnteringThenCloses) {
    auto w = window();
    w->alternaTuttoSchermo();
    w->chiudiUscendoDalTuttoSchermo();
    advance(2500ms);
    EXPECT_EQ(w->toggles, 1) << "nothing asked while the entry runs";
    w->conferma();
    EXPECT_TRUE(w->inTuttoSchermo());
    main.drain();
    EXPECT_EQ(w->toggles, 2);
    EXPECT_TRUE(w->animazioneTuttoSchermo());
    w->conferma();
    EXPECT_TRUE(w->closed);
}

TEST_F(DisplayWindowCoreTest, TheClosingKeepsAWindowItsOwnerLetGo) {
    auto w = fullScreenWindow();
    std::weak_ptr<FakeWindow> watched = w;
    w->chiudiUscendoDalTuttoSchermo();
    FakeWindow* raw = w.get();
    w.reset();
    EXPECT_FALSE(watched.expired());
    raw->conferma();
    EXPECT_TRUE(watched.expired());
}

TEST_F(DisplayWindowCoreTest, TheUsersCloseGoesToTheCallbackWhenOneIsSet) {
    auto w = window();
    EXPECT_TRUE(w->richiestaDiChiusura());
    int asked = 0;
    w->onChiusuraRichiesta = [&] { ++asked; };
    EXPECT_FALSE(w->richiestaDiChiusura());
    EXPECT_EQ(asked, 1);
    w->chiudiUscendoDalTuttoSchermo();
    EXPECT_TRUE(w->richiestaDiChiusura()) << "closing by the owner ends the redirection";
}

} // namespace
} // namespace orvanto
