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

// Names as peers and announcements send them, and what the user reads.
TEST(Testo, PerMostrareDropsControlsReorderingAndInvisibleCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::string famiglia = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const Case cases[] = {
        {"plain text is kept", "Mac di Anna", "Mac di Anna"},
        {"C0, DEL and C1 (NEL) go", "a\r\x7f\xC2\x85" "b\xC2\x9F", "ab"},
        {"every C1 control goes, CSI among them", "\xC2\x80" "A\xC2\x9B" "2J\xC2\x9C", "A2J"},
        {"a right-to-left override cannot turn 'txt.exe' around", "doc\u202Etxt.exe", "doctxt.exe"},
        {"every bidi control goes", "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069x", "x"},
        {"an isolate and its closing pop go", "\u2067Anna\u2069 \u202BB\u202C", "Anna B"},
        {"zero-width space, word joiner and BOM go", "a\u200Bb\u2060c\uFEFF", "abc"},
        {"a joiner between two letters goes", "Ca\u200Df\u00E9", "Caf\u00E9"},
        {"a non-joiner between two Latin letters goes", "Ca\u200Cf\u00E9", "Caf\u00E9"},
        {"a soft hyphen goes", "An\u00ADna", "Anna"},
        {"invisible operators and the other format characters go", "A\u2062B\u2064C\u206AD\uFFF9E\u180EF",
         "ABCDEF"},
        {"tag characters (hidden ASCII) go", "Anna\U000E0041\U000E0042\U000E007F", "Anna"},
        {"a combining grapheme joiner and Hangul fillers go", "A\u034FB\u3164\u115F\uFFA0", "AB"},
        {"line and paragraph separators go", "Mac\u2028di\u2029Anna", "MacdiAnna"},
        {"other spaces become plain ones", "Mac\u00A0di\u2009Anna\u3000!", "Mac di Anna !"},
        {"a name of nothing but such characters leaves nothing", "\u202E\u200B\u2060\u00AD\u200D\xC2\x85\u2066",
         ""},
        {"an ill-formed byte reads as a replacement character", "Mac \xFF", "Mac \uFFFD"},
        {"accents and a flag stay", "caf\u00E9 \U0001F1EE\U0001F1F9", "caf\u00E9 \U0001F1EE\U0001F1F9"},
        {"other scripts stay", "\u0395\u03BB\u03AD\u03BD\u03B7 \u5C71\u7530 \u0645\u062D\u0645\u062F",
         "\u0395\u03BB\u03AD\u03BD\u03B7 \u5C71\u7530 \u0645\u062D\u0645\u062F"},
        // A ZWJ between two pictographs stays: it makes one emoji of them.
        {"joiners stay inside an emoji sequence", "\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
        {"a family stays one emoji", "Mac " + famiglia, "Mac " + famiglia},
        {"a joiner after a skin tone stays", "\U0001F469\U0001F3FD\u200D\U0001F4BB",
         "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
        {"a joiner after an emoji selector stays", "\U0001F3F3\uFE0F\u200D\U0001F308",
         "\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"a joiner that ends an emoji goes", "\U0001F469\u200D", "\U0001F469"},
        {"a joiner between an emoji and a letter goes", "\U0001F469\u200DA", "\U0001F469A"},
        {"a doubled joiner in an emoji sequence stays single", "\U0001F469\u200D\u200D\U0001F4BB",
         "\U0001F469\u200D\U0001F4BB"},
        {"an emoji selector stays after an emoji and a keycap", "\u2764\uFE0F 1\uFE0F\u20E3",
         "\u2764\uFE0F 1\uFE0F\u20E3"},
        {"an emoji selector on a letter goes", "A\uFE0FB\uFE00", "AB"},
        {"a subdivision flag loses its tags", "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
         "\U0001F3F4"},
        {"a zero-width non-joiner stays between letters that join", "\u0645\u200C\u0627", "\u0645\u200C\u0627"},
        {"a non-joiner after a letter that does not join goes", "\u0627\u200C\u0628", "\u0627\u0628"},
        {"joiner and non-joiner after a virama stay", "\u0915\u094D\u200D\u0937 \u0915\u094D\u200C\u0937",
         "\u0915\u094D\u200D\u0937 \u0915\u094D\u200C\u0937"},
    };
    for (const auto& c : cases) EXPECT_EQ(Testo::perMostrare(c.text), c.shown) << c.name;
}

// Two names that show the same still read apart.
TEST(Testo, InChiaroNamesWhatPerMostrareTakesOut) {
    EXPECT_EQ(Testo::inChiaro("Anna\u200B"), "Anna<U+200B>");
    EXPECT_EQ(Testo::inChiaro("doc\u202Etxt\xC2\x85"), "doc<U+202E>txt<U+0085>");
    EXPECT_EQ(Testo::inChiaro("Mac\u00A0\U000E0041"), "Mac<U+00A0><U+E0041>");
    EXPECT_EQ(Testo::inChiaro("Caf\u00E9 \U0001F469\u200D\U0001F4BB"), "Caf\u00E9 \U0001F469\u200D\U0001F4BB");
    EXPECT_EQ(Testo::perMostrare(Testo::inChiaro("Anna\u200B")), Testo::inChiaro("Anna\u200B"));
}

} // namespace
} // namespace orvanto
