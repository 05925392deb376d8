#include "connector/mcp/RiparaUTF8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvanto;

TEST(RiparaUTF8, WritesEveryIllFormedSequenceAsTheReplacementCharacter) {
    struct Caso {
        const char* cosa;
        std::string testo;
        std::string riparato;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Caso> casi{
        {"plain text stays", "{\"a\":1}", "{\"a\":1}"},
        {"well-formed scalars of every length stay", "é€😀", "é€😀"},
        {"a stray continuation byte", "a\x80z", "a" + fffd + "z"},
        {"a byte never in UTF-8", "\xFF", fffd},
        {"an overlong slash", "\xC0\xAF", fffd + fffd},
        {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"a sequence cut at the end", "ok\xE2\x82", "ok" + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"NUL is well-formed", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(riparaUTF8(caso.testo), caso.riparato) << caso.cosa;
}
