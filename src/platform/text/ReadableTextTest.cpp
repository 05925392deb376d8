#include "platform/text/ReadableText.hpp"

#include <gtest/gtest.h>
#include <string>

namespace orvanto {
namespace {

using ReadableText::Removed;

// Each removed code point is handed over with why, and its replacement is
// what the next code point meets.
TEST(ReadableText, EachRemovedCodePointIsReplacedWithWhy) {
    const auto marked = [](char32_t c, Removed why) {
        const char* kind = why == Removed::control ? "C" : why == Removed::space ? "S" : "I";
        return std::string("[") + kind + std::to_string(static_cast<unsigned>(c)) + "]";
    };
    struct Case {
        const char* name;
        std::string text;
        std::string cleaned;
    };
    const Case cases[] = {
        {"printable ASCII is kept byte for byte", "Mac di Anna ~!", "Mac di Anna ~!"},
        {"C0, DEL, C1 and the separators are controls", "\t\x7f\xC2\x9B\u2028", "[C9][C127][C155][C8232]"},
        {"a no-break space is a space, U+0020 is not", " \u00A0", " [S160]"},
        {"format and default-ignorable code points are invisible", "\u202E\u00AD\u3164",
         "[I8238][I173][I12644]"},
        {"ill-formed sequences become U+FFFD, not a replacement", "a\xC3(\xE2\x82", "a\uFFFD(\uFFFD"},
        // The ZWJ now follows "]", not the woman: it no longer joins.
        {"a replacement ends the emoji before it", "\U0001F469\u00A0\u200D\U0001F4BB",
         "\U0001F469[S160][I8205]\U0001F4BB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadableText::clean(c.text, marked), c.cleaned) << c.name;
}

} // namespace
} // namespace orvanto
