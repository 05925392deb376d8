#include "foundation/stream/CursorOverlayConfig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanto {
namespace {

TEST(CursorOverlayConfig, ValueDecidesTheSwitch) {
    struct Case {
        std::optional<std::string_view> value;
        bool enabled;
    };
    const Case cases[] = {
        {std::nullopt, true}, {" OFF ", false},   {"No", false},     {"\tfalse\t", false}, {"0", false},
        {"off", false},       {"", true},         {"2", true},       {" \t ", true},       {"off\n", true},
        {"yes", true},        {"1", true},        {"of f", true},    {"noo", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorOverlayConfig::enabledBy(c.value), c.enabled)
            << (c.value ? "\"" + std::string(*c.value) + "\"" : std::string("unset"));
}

// No other test of this program reads the switch, so this is the first read.
TEST(CursorOverlayConfig, EnvironmentIsReadOnceAndKept) {
    ASSERT_EQ(setenv("ORVANTO_CURSOR_OVERLAY", " Off", 1), 0);
    const bool first = CursorOverlayConfig::isEnabled();
    ASSERT_EQ(setenv("ORVANTO_CURSOR_OVERLAY", "on", 1), 0);
    EXPECT_EQ(CursorOverlayConfig::isEnabled(), first);
    EXPECT_FALSE(first);
}

} // namespace
} // namespace orvanto
