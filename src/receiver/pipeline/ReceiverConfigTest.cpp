#include "receiver/pipeline/ReceiverConfig.hpp"

#include "foundation/PreferencesStore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

class ReceiverConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci(
            {"ORVANTO_LISTEN_IP", "ORVANTO_FRAME_TIMEOUT", "ORVANTO_WINDOWED", "ORVANTO_SENDER_TIMEOUT"},
            {"receiver.listenIP", "receiver.frameTimeoutMs", "receiver.windowed"});
    }
    void TearDown() override { SetUp(); }
};

TEST_F(ReceiverConfigTest, Defaults) {
    EXPECT_EQ(ReceiverConfig::listenIP(), "0.0.0.0");
    EXPECT_EQ(ReceiverConfig::listenPort(), 5000);
    EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), 250);
    EXPECT_FALSE(ReceiverConfig::windowed());
    EXPECT_EQ(ReceiverConfig::windowSize, (ReceiverConfig::Size{1024, 576}));
    EXPECT_EQ(ReceiverConfig::senderTimeoutSec(), 60);
}

TEST_F(ReceiverConfigTest, StoredValuesThenTheEnvironment) {
    PreferencesStore::setString("10.0.0.2", "receiver.listenIP");
    PreferencesStore::setBool(true, "receiver.windowed");
    PreferencesStore::defaults().set("receiver.frameTimeoutMs", std::int64_t{400});
    EXPECT_EQ(ReceiverConfig::listenIP(), "10.0.0.2");
    EXPECT_TRUE(ReceiverConfig::windowed());
    EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), 400);

    ::setenv("ORVANTO_LISTEN_IP", "127.0.0.1", 1);
    ::setenv("ORVANTO_WINDOWED", "no", 1);
    ::setenv("ORVANTO_FRAME_TIMEOUT", "1000", 1);
    EXPECT_EQ(ReceiverConfig::listenIP(), "127.0.0.1");
    EXPECT_FALSE(ReceiverConfig::windowed());
    EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), 1000);
    // Not a number: the stored value.
    ::setenv("ORVANTO_FRAME_TIMEOUT", "12ms", 1);
    EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), 400);
}

TEST_F(ReceiverConfigTest, AFrameTimeoutOutOfRangeIsHeldInItAndSaidOnce) {
    CapturedLog log;
    const std::pair<const char*, int> cases[] = {{"0", 50},     {"-250", 50},   {"49", 50},    {"50", 50},
                                                 {"2000", 2000}, {"2001", 2000}, {"99999999999", 2000}};
    for (const auto& [value, held] : cases) {
        ::setenv("ORVANTO_FRAME_TIMEOUT", value, 1);
        EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), held) << value;
        EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), held) << value;
    }
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) lines.push_back(line.substr(line.find("[ReceiverConfig]")));
    EXPECT_EQ(lines, (std::vector<std::string>{
                               "[ReceiverConfig] ⚠️ Frame timeout di 0 ms fuori dai limiti (50–2000 ms): uso 50 ms",
                               "[ReceiverConfig] ⚠️ Frame timeout di -250 ms fuori dai limiti (50–2000 ms): uso 50 ms",
                               "[ReceiverConfig] ⚠️ Frame timeout di 49 ms fuori dai limiti (50–2000 ms): uso 50 ms",
                               "[ReceiverConfig] ⚠️ Frame timeout di 2001 ms fuori dai limiti (50–2000 ms): uso 2000 ms",
                               "[ReceiverConfig] ⚠️ Frame timeout di 99999999999 ms fuori dai limiti (50–2000 ms): uso "
                               "2000 ms",
                           }));
    // From the settings too.
    ::unsetenv("ORVANTO_FRAME_TIMEOUT");
    PreferencesStore::defaults().set("receiver.frameTimeoutMs", std::int64_t{0});
    EXPECT_EQ(ReceiverConfig::frameTimeoutMs(), 50);
    EXPECT_EQ(log.lines().size(), 6u);
}

TEST_F(ReceiverConfigTest, SenderTimeoutOnlyFromTheEnvironment) {
    const std::pair<std::optional<const char*>, double> cases[] = {
        {std::nullopt, 60}, {"2", 2},   {"1.5", 1.5}, {"0", 60},   {"-3", 60},
        {"abc", 60},        {"", 60},   {"2s", 60},   {"nan", 60}, {"inf", 60},
    };
    for (const auto& [value, seconds] : cases) {
        if (value)
            ::setenv("ORVANTO_SENDER_TIMEOUT", *value, 1);
        else
            ::unsetenv("ORVANTO_SENDER_TIMEOUT");
        EXPECT_EQ(ReceiverConfig::senderTimeoutSec(), seconds) << value.value_or("(absent)");
    }
}

} // namespace
} // namespace orvanto
