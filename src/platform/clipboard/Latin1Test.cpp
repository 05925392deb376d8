#include "platform/clipboard/Latin1.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(Latin1Test, FromUtf8KeepsLatin1AndRefusesTheRest) {
    struct Case {
        std::string utf8;
        std::optional<std::string> latin1;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xc2\xa0\xc3\xbf", "caf\xe9 \xa0\xff"},
        {"\xe2\x82\xac", std::nullopt},  // U+20AC, past Latin-1
        {"\xc3", std::nullopt},          // cut sequence
        {"\xc3\x28", std::nullopt},      // lead without continuation
        {"\xc0\xa9", std::nullopt},      // overlong form
        {"\xa9", std::nullopt},          // lone continuation byte
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(latin1FromUtf8(c.utf8), c.latin1) << c.utf8;
}

TEST(Latin1Test, ToUtf8RoundTripsEveryByte) {
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8FromLatin1("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(latin1FromUtf8(utf8FromLatin1(every)), every);
}

} // namespace
} // namespace orvanto
