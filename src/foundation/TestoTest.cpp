#include "foundation/Testo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

TEST(Testo, Utf8ValidoAcceptsWellFormedTextOnly) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with a NUL", std::string("a\0b", 3), true},
        {"two, three and four bytes", "città €𝄞", true},
        {"largest two-byte and smallest three-byte", "\xDF\xBF\xE0\xA0\x80", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation byte", "\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong C1 lead", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF byte", "\xFF", false},
        {"cut at the end", "ok\xE2\x82", false},
        {"continuation replaced by ASCII", "\xC3\x28", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Testo::utf8Valido(c.text), c.valid) << c.name;
}

TEST(Testo, SenzaControlliDropsC0AndDelAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string clean;
    };
    const Case cases[] = {
        {"plain text is kept", "Mac di Anna", "Mac di Anna"},
        {"line breaks and tabs go", "a\r\nb\tc", "abc"},
        {"escape sequences lose their ESC", "Stu\x1b[2Jdio", "Stu[2Jdio"},
        {"NUL and DEL go", std::string("x\0y\x7fz", 5), "xyz"},
        {"space and UTF-8 stay", " città ⛔️ ", " città ⛔️ "},
        {"C1 bytes are not C0 and stay", "\xC2\x85", "\xC2\x85"},
        {"only controls leave nothing", "\x01\x1f", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Testo::senzaControlli(c.text), c.clean) << c.name;
}

TEST(Testo, PerMostrareDropsControlsReorderingAndInvisibleCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text is kept", "Mac di Anna", "Mac di Anna"},
        {"C0, DEL and C1 (NEL) go", "a\r\x7f\xC2\x85" "b\xC2\x9F", "ab"},
        {"a right-to-left override cannot turn 'txt.exe' around", "doc\u202Etxt.exe", "doctxt.exe"},
        {"every bidi control goes", "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069x", "x"},
        {"zero-width space, word joiner and BOM go", "a\u200Bb\u2060c\uFEFF", "abc"},
        {"joiners stay inside an emoji sequence", "\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
        {"a zero-width non-joiner stays", "\u0645\u200C\u0627", "\u0645\u200C\u0627"},
        {"accents and a flag stay", "caf\u00E9 \U0001F1EE\U0001F1F9", "caf\u00E9 \U0001F1EE\U0001F1F9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Testo::perMostrare(c.text), c.shown) << c.name;
}

} // namespace
} // namespace orvanto
