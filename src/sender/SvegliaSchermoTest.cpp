#include "sender/SvegliaSchermo.hpp"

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
        for (const char* variable : {"ORVANTO_SVEGLIA", "ORVANTO_SVEGLIA_MODO", "ORVANTO_SVEGLIA_CODA"})
            ::unsetenv(variable);
        DisplayInfo virtuale;
        virtuale.id = 42;
        virtuale.width = 1280;
        virtuale.height = 720;
        displays->set({virtuale});
    }

    std::unique_ptr<SvegliaSchermo> sveglia(std::uint32_t id, std::int64_t battiti) {
        return std::make_unique<SvegliaSchermo>(id, battiti, [this] { return movimento; },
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
};

constexpr auto trentesimo = std::chrono::nanoseconds(33'333'333);

TEST_F(SvegliaSchermoTest, OffOnlyWhenTheSettingSaysSo) {
    EXPECT_TRUE(SvegliaSchermo::attiva());
    ::setenv("ORVANTO_SVEGLIA", "0", 1);
    EXPECT_FALSE(SvegliaSchermo::attiva());
}

TEST_F(SvegliaSchermoTest, RepaintsThroughTheTailAfterTheLastMovementThenOnlyCounts) {
    auto s = sveglia(42, 30);
    EXPECT_EQ(linesWith("👁 sveglia dello schermo ATTIVA · 30 battiti al secondo · coda 500 ms · modo velato").size(),
              1u);
    movimento = adesso();
    battiti(60, trentesimo);
    auto paintings = displays->paintings();
    EXPECT_GE(paintings.size(), 14u);
    EXPECT_LE(paintings.size(), 16u);
    ASSERT_GE(paintings.size(), 2u);
    // A veiled shade that alternates: white or black at alpha 2/255.
    EXPECT_EQ(paintings[0].premultipliedArgb, 0x02020202u);
    EXPECT_EQ(paintings[1].premultipliedArgb, 0x02000000u);
    EXPECT_EQ(paintings[0].displayID, 42u);

    // The pointer moves again: repainting resumes.
    movimento = adesso();
    battiti(3, trentesimo);
    EXPECT_EQ(displays->paintings().size(), paintings.size() + 3);
}

TEST_F(SvegliaSchermoTest, ModesPaintOpaqueOrNothing) {
    ::setenv("ORVANTO_SVEGLIA_MODO", "2", 1);
    {
        auto s = sveglia(42, 10);
        movimento = adesso() + 100;
        battiti(2, 100ms);
    }
    EXPECT_EQ(linesWith("modo OPACO (ripiego)").size(), 1u);
    auto paintings = displays->paintings();
    ASSERT_EQ(paintings.size(), 2u);
    EXPECT_EQ(paintings[0].premultipliedArgb, 0xFF010101u);
    EXPECT_EQ(paintings[1].premultipliedArgb, 0xFF000000u);

    // Invisible mode: beats within the tail count as wake-ups, nothing is painted.
    ::setenv("ORVANTO_SVEGLIA_MODO", "0", 1);
    auto s = sveglia(42, 10);
    EXPECT_EQ(linesWith("modo INVISIBILE").size(), 1u);
    movimento = adesso() + 1000;
    battiti(50, 100ms);
    EXPECT_EQ(displays->paintings().size(), 2u);
    auto report = linesWith("👁 sveglia: attiva per 100% del tempo (50 risvegli su 50 battiti)");
    EXPECT_EQ(report.size(), 1u);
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
        EXPECT_EQ(displays->paintings().size(), 1u);
    }
    ::setenv("ORVANTO_SVEGLIA_CODA", "-5", 1);
    auto s = sveglia(42, 10);
    movimento = prossimoBattito();
    battiti(10, 100ms);
    EXPECT_EQ(displays->paintings().size(), 1u);
}

TEST_F(SvegliaSchermoTest, NoBeatsPerSecondMeansOneBeatASecond) {
    auto s = sveglia(42, 0);
    EXPECT_EQ(linesWith("ATTIVA · 0 battiti al secondo").size(), 1u);
    movimento = adesso() + 100;
    battiti(3, 500ms);
    EXPECT_EQ(displays->paintings().size(), 1u);
}

TEST_F(SvegliaSchermoTest, AnUnknownMonitorGetsNoWindowAndNoBeat) {
    auto s = sveglia(7, 30);
    EXPECT_EQ(linesWith("⚠️ schermo virtuale non trovato fra quelli di sistema — sveglia non avviata").size(), 1u);
    EXPECT_EQ(displays->openWindows(), 0);
    movimento = adesso() + 100;
    battiti(10, trentesimo);
    EXPECT_TRUE(displays->paintings().empty());
    s->ferma();
    s->ferma();
}

TEST_F(SvegliaSchermoTest, StoppingClosesTheWindowAndEndsTheBeat) {
    auto s = sveglia(42, 30);
    EXPECT_EQ(displays->openWindows(), 1);
    movimento = adesso() + 100;
    battiti(2, trentesimo);
    s->ferma();
    EXPECT_EQ(displays->openWindows(), 0);
    battiti(5, trentesimo);
    EXPECT_EQ(displays->paintings().size(), 2u);
    s->ferma();
}

} // namespace
} // namespace orvanto
