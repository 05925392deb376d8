#include "platform/cursorimage/CursorTheme.hpp"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

namespace orvanto {
namespace {

class CursorThemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("XCURSOR_THEME");
        ::unsetenv("XCURSOR_SIZE");
        theme = CursorTheme::xcursor();
        constexpr std::array<std::string_view, 1> arrow{"left_ptr"};
        if (!theme->load(arrow, 1)) GTEST_SKIP() << "no cursor theme installed (adwaita-icon-theme)";
    }

    std::unique_ptr<CursorTheme> theme;
};

TEST_F(CursorThemeTest, TheFirstNameTheThemeHasWins) {
    constexpr std::array<std::string_view, 3> names{"no-such-shape", "xterm", "left_ptr"};
    auto found = theme->load(names, 1);
    ASSERT_TRUE(found);
    constexpr std::array<std::string_view, 1> xterm{"xterm"};
    EXPECT_EQ(found->argb, theme->load(xterm, 1)->argb);
    constexpr std::array<std::string_view, 1> missing{"no-such-shape"};
    EXPECT_FALSE(theme->load(missing, 1));
}

TEST_F(CursorThemeTest, SizeFollowsScaleAndTheEnvironment) {
    constexpr std::array<std::string_view, 1> arrow{"left_ptr"};
    auto one = theme->load(arrow, 1);
    auto two = theme->load(arrow, 2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->width, 24);
    EXPECT_EQ(two->width, 48);
    EXPECT_EQ(two->argb.size(), std::size_t{two->width} * two->height);
    EXPECT_GT(two->hotX, 0) << "the arrow's tip sits inside its image";

    ::setenv("XCURSOR_SIZE", "32", 1);
    EXPECT_EQ(theme->load(arrow, 1)->width, 32);
    ::setenv("XCURSOR_SIZE", "0", 1);
    EXPECT_EQ(theme->load(arrow, 1)->width, 24) << "a size that means nothing";
}

} // namespace
} // namespace orvanto
