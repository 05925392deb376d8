#include "sender/pipeline/SvegliaSchermo.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class SvegliaSchermoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings come from the environment alone: a private, empty suite.
        isolateSettings();
        for (const char* variable : {"ORVANTO_SVEGLIA", "ORVANTO_SVEGLIA_CODA"})
            ::unsetenv(variable);
        DisplayInfo virtuale;
        virtuale.id = 42;
        virtuale.width = 1280;
        virtuale.height = 720;
        displays->set({virtuale});
    }

    std::shared_ptr<SvegliaSchermo> sveglia(std::uint32_t id, std::int64_t battiti) {
        return SvegliaSchermo::create(id, battiti, [this] { return movimento; }, [this] { ++richieste; },
                                      SvegliaSchermo::Ambiente{displays, &main, &clock});
    }

    double adesso() const { return SvegliaSchermo::secondi(clock); }

    // Runs `beats` beats of `per` each.
    void battiti(int beats, Clock::Duration per) {
        for (int i = 0; i < beats; ++i) {
            clock.advance(per);
            main.drain();
        }
    }

    std::vector<std::string> linesWith(std::string_view text) const {
        std::vector<std::string> found;
        for (const auto& l : log.lines())
            if (l.find(text) != std::string::npos) found.push_back(l);
        return found;
    }

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 100s};
    MainQueue main{clock};
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    double movimento = 0;
    // Pictures asked of the capture.
    int richieste = 0;
};

constexpr auto trentesimo = std::chrono::nanoseconds(33'333'333);

TEST_F(SvegliaSchermoTest, OffOnlyWhenTheSettingSaysSo) {
    EXPECT_TRUE(SvegliaSchermo::attiva());
    ::setenv("ORVANTO_SVEGLIA", "0", 1);
    EXPECT_FALSE(SvegliaSchermo::attiva());
}

TEST_F(SvegliaSchermoTest, AsksForPicturesThroughTheTailAfterTheLastMovementThenOnlyCounts) {
    auto s = sveglia(42, 30);
    EXPECT_EQ(linesWith("👁 sveglia dello schermo ATTIVA · 30 battiti al secondo · coda 500 ms · chiede fotogrammi alla "
                        "cattura")
                  .size(),
              1u);
    movimento = adesso();
    battiti(60, trentesimo);
    EXPECT_GE(richieste, 14);
    EXPECT_LE(richieste, 16);

    // The pointer moves again: the requests resume.
    const int prima = richieste;
    movimento = adesso();
    battiti(3, trentesimo);
    EXPECT_EQ(richieste, prima + 3);
}

TEST_F(SvegliaSchermoTest, ReportEveryFiveSecondsOnlyWhenItWoke) {
    auto s = sveglia(42, 10);
    movimento = -1000;
    battiti(100, 100ms);
    EXPECT_TRUE(linesWith("👁 sveglia: attiva").empty());
    // Half of a window within the tail.
    movimento = adesso() + 2.05;
    battiti(50, 100ms);
    EXPECT_EQ(linesWith("👁 sveglia: attiva per 50% del tempo (25 risvegli su 50 battiti)").size(), 1u);
    EXPECT_EQ(richieste, 25);
}

TEST_F(SvegliaSchermoTest, ZeroTailOnlyAtTheMovementAndNegativeNever) {
    // The instant of the next beat, read the way the wake reads its clock.
    auto prossimoBattito = [&] {
        return std::chrono::duration<double>((clock.now() + 100ms).time_since_epoch()).count();
    };
    ::setenv("ORVANTO_SVEGLIA_CODA", "0", 1);
    {
        auto s = sveglia(42, 10);
        movimento = prossimoBattito();
        battiti(10, 100ms);
        EXPECT_EQ(richieste, 1);
    }
    ::setenv("ORVANTO_SVEGLIA_CODA", "-5", 1);
    auto s = sveglia(42, 10);
    movimento = prossimoBattito();
    battiti(10, 100ms);
    EXPECT_EQ(richieste, 1);
}

TEST_F(SvegliaSchermoTest, NoBeatsPerSecondMeansOneBeatASecond) {
    auto s = sveglia(42, 0);
    EXPECT_EQ(linesWith("ATTIVA · 0 battiti al secondo").size(), 1u);
    movimento = adesso() + 100;
    battiti(3, 500ms);
    EXPECT_EQ(richieste, 1);
}

TEST_F(SvegliaSchermoTest, AnUnknownMonitorGetsNoBeat) {
    auto s = sveglia(7, 30);
    EXPECT_EQ(linesWith("⚠️ schermo virtuale non trovato fra quelli di sistema — sveglia non avviata").size(), 1u);
    movimento = adesso() + 100;
    battiti(10, trentesimo);
    EXPECT_EQ(richieste, 0);
    s->ferma();
    s->ferma();
}

TEST_F(SvegliaSchermoTest, StoppingOrLettingGoEndsTheBeat) {
    auto s = sveglia(42, 30);
    movimento = adesso() + 100;
    battiti(2, trentesimo);
    s->ferma();
    battiti(5, trentesimo);
    EXPECT_EQ(richieste, 2);
    s->ferma();

    s = sveglia(42, 30);
    battiti(2, trentesimo);
    s.reset();
    battiti(5, trentesimo);
    EXPECT_EQ(richieste, 4);
}

} // namespace
} // namespace orvanto
