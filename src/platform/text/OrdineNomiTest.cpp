#include "platform/text/OrdineNomi.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

struct Caso {
    const char* lingua;
    OrdineNomi::Regole regole;
    const char* a;
    const char* b;
    int segno;
};

TEST(OrdineNomi, NamesOrderAsTheirReadersReadThem) {
    const Caso casi[]{
        {"it", {.numeriPerValore = true}, "Mac 2", "Mac 10", -1},
        {"en", {.numeriPerValore = true}, "Mac 10", "Mac 2", 1},
        {"it", {}, "Mac 2", "Mac 10", 1},
        {"it", {}, "cantina", "Studio", -1},
        {"it", {}, "éclair", "fiore", -1},
        {"it", {}, "mac", "Mac", -1},
        {"it", {.maiuscoleUguali = true}, "mac", "Mac", 0},
        {"", {.maiuscoleUguali = true}, "studio", "Studio", 0},
        {"it", {.numeriPerValore = true}, "Mac", "Mac", 0},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.lingua) + ": " + c.a + " / " + c.b);
        const int esito = OrdineNomi(c.lingua, c.regole).confronta(c.a, c.b);
        EXPECT_EQ((esito > 0) - (esito < 0), c.segno);
    }
}

} // namespace
} // namespace orvanto
