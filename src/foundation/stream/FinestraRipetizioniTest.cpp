#include "foundation/stream/FinestraRipetizioni.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace orvanto;

namespace {

constexpr std::uint64_t massimo = std::numeric_limits<std::uint64_t>::max();

struct Caso {
    std::string nome;
    std::vector<std::uint64_t> registrati;
    std::vector<std::pair<std::uint64_t, bool>> attesi;
};

FinestraRipetizioni dopo(const std::vector<std::uint64_t>& registrati) {
    FinestraRipetizioni f;
    for (std::uint64_t c : registrati)
        f.registra(c);
    return f;
}

} // namespace

TEST(FinestraRipetizioni, NewWindowIsEmpty) {
    const FinestraRipetizioni f;
    EXPECT_TRUE(f.vuota);
    EXPECT_EQ(f.piuAlto, 0u);
    for (std::uint64_t parola : f.visti)
        EXPECT_EQ(parola, 0u);
}

TEST(FinestraRipetizioni, AcceptsWhatItHasNotSeenInsideTheWindow) {
    const std::vector<Caso> casi = {
        {"empty window", {}, {{0, true}, {1, true}, {massimo, true}}},
        {"after 0", {0}, {{0, false}, {1, true}}},
        {"window edges below 2000", {2000}, {{977, true}, {976, false}, {2000, false}, {2001, true}}},
        {"out of order", {5, 3, 4}, {{3, false}, {4, false}, {5, false}, {2, true}, {6, true}}},
        {"jump of 1024 clears all", {10, 1034}, {{1034, false}, {10, false}, {1033, true}}},
        {"jump of 1023 keeps the oldest", {10, 1033}, {{10, false}, {11, true}, {9, false}}},
        // 3 and 1027 share a bit: the move to 1300 must have cleared it, while 500 stays.
        {"catch-up clears counters that left", {3, 500, 1300}, {{1027, true}, {500, false}, {3, false}}},
        // 975 shares its bit with 1999: recording the stale one must not refuse the live one.
        {"too old to record", {2000, 975}, {{1999, true}, {975, false}, {2000, false}}},
        {"top of the range", {massimo}, {{massimo, false}, {massimo - 1, true}, {massimo - 1024, false}}},
    };
    for (const Caso& caso : casi) {
        const FinestraRipetizioni f = dopo(caso.registrati);
        for (auto [contatore, atteso] : caso.attesi)
            EXPECT_EQ(f.accetta(contatore), atteso) << caso.nome << ", counter " << contatore;
    }
}

TEST(FinestraRipetizioni, HighestOnlyGrows) {
    EXPECT_EQ(dopo({5, 3, 4}).piuAlto, 5u);
    EXPECT_EQ(dopo({2000, 975}).piuAlto, 2000u);
    EXPECT_EQ(dopo({10, 1034}).piuAlto, 1034u);
}

TEST(FinestraRipetizioni, AcceptDoesNotChangeTheWindow) {
    const FinestraRipetizioni prima = dopo({7, 9});
    FinestraRipetizioni f = prima;
    (void)f.accetta(8);
    (void)f.accetta(100000);
    EXPECT_EQ(f, prima);
}

// Against a plain set of every counter recorded: a counter is fresh when above
// the highest, or within the last 1024 and never recorded.
TEST(FinestraRipetizioni, MatchesAReferenceModelOnRandomTraffic) {
    std::mt19937_64 caso(20261217);
    FinestraRipetizioni f;
    std::set<std::uint64_t> visti;
    std::uint64_t alto = 0;
    bool vuota = true;
    std::uint64_t base = 1u << 20;
    for (int passo = 0; passo < 200000; ++passo) {
        const std::uint64_t scelta = caso() % 100;
        std::uint64_t c;
        if (scelta < 2) base += 1000 + caso() % 2000; // a burst lost in the network
        if (scelta < 60)
            c = ++base;
        else
            c = base - caso() % 1500; // late, duplicate or too old

        const bool atteso = vuota || c > alto || (alto - c < 1024 && !visti.contains(c));
        ASSERT_EQ(f.accetta(c), atteso) << "step " << passo << ", counter " << c << ", highest " << alto;

        f.registra(c);
        if (vuota || c > alto || alto - c < 1024) visti.insert(c);
        if (vuota || c > alto) alto = c;
        vuota = false;
        ASSERT_EQ(f.piuAlto, alto);
    }
}
