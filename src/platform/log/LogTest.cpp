#include "platform/log/Log.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

using namespace orvanto;

TEST(Log, LineHasTimeTagAndMessage) {
    CapturedLog log;
    Log::line("Orvanto", "avvio");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0],
                                 std::regex(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] \[Orvanto\] avvio)")))
        << lines[0];
}

TEST(Log, UntimedLineHasTagAndMessageOnly) {
    CapturedLog log;
    Log::untimed("DisplayWindow", "📐 riga\nspezzata");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[DisplayWindow] 📐 riga spezzata"});
}

TEST(Log, IsoTimeIsUtc) {
    EXPECT_EQ(Log::isoTime(std::chrono::system_clock::from_time_t(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Log::isoTime(std::chrono::system_clock::from_time_t(1797491157)), "2026-12-17T07:05:57Z");
}

TEST(Log, ControlCharactersCannotSplitALine) {
    CapturedLog log;
    Log::line("Tag\n", "peer\r\n[2026-01-01T00:00:00Z] [Orvanto] forged\x1b[2J");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find_first_of("\r\n\x1b"), std::string::npos);
    EXPECT_NE(lines[0].find("[Tag ] peer  [2026"), std::string::npos) << lines[0];
}

// A name from outside reads in the log as it would in a window: no C1
// control to steer a terminal, nothing invisible to make it look like another.
TEST(Log, OutsideNamesLoseC1AndInvisibleCharacters) {
    CapturedLog log;
    Log::untimed("Schermo",
                 "Dico a \u2067Mac\u200B di\u00A0Ada\u2069\xC2\x9B" "2J: \u26A0\uFE0F \U0001F469\u200D\U0001F4BB");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[Schermo] Dico a Mac di Ada 2J: \u26A0\uFE0F \U0001F469\u200D\U0001F4BB"});
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    CapturedLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Log::line("T" + std::to_string(t), std::string(100, 'a' + t));
        });
    for (auto& th : threads) th.join();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1600u);
    for (const auto& l : lines) {
        char c = l.back();
        EXPECT_EQ(l.substr(l.size() - 100), std::string(100, c));
    }
}
