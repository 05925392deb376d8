#include "foundation/Scorta.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

// Scorta remembers texts for the whole process, so every test logs texts of
// its own.
class ScortaTest : public ::testing::Test {
protected:
    CapturedLog log;
};

TEST_F(ScortaTest, LogsATextOnceUnderTheApplicationsTag) {
    for (int i = 0; i < 3; ++i) Scorta::registra("ramo di prova uno");
    auto logged = log.lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].ends_with("] [Orvanto] ramo di prova uno")) << logged[0];
}

TEST_F(ScortaTest, DifferentTextsAreEachLoggedOnce) {
    Scorta::registra("ramo di prova due");
    Scorta::registra("ramo di prova tre");
    Scorta::registra("ramo di prova due");
    auto logged = log.lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].ends_with("ramo di prova due"));
    EXPECT_TRUE(logged[1].ends_with("ramo di prova tre"));
}

TEST_F(ScortaTest, ThreadsLoggingOneTextTogetherWriteOneLine) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int j = 0; j < 100; ++j) Scorta::registra("ramo di prova concorrente");
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
} // namespace orvanto
