#include "peer/Raffreddamento.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr Raffreddamento::Istante zero{};

// How long the source stays back after a refusal at `quando`.
std::chrono::seconds durata(const Raffreddamento& r, const std::string& fonte,
                            Raffreddamento::Istante quando) {
    std::chrono::seconds s{0};
    while (r.attivo(fonte, quando + s))
        ++s;
    return s;
}

TEST(Raffreddamento, TenSecondsDoubledForEachRepeatWithinTenMinutesUpToFive) {
    Raffreddamento r(10s, 300s, 600s);
    EXPECT_FALSE(r.attivo("10.0.0.1", zero));
    auto quando = zero;
    for (const auto attesa : {10s, 20s, 40s, 80s, 160s, 300s, 300s}) {
        r.avvia("10.0.0.1", quando);
        EXPECT_EQ(durata(r, "10.0.0.1", quando), attesa);
        quando += attesa + 5min; // a repeat within ten minutes of the last
    }
    EXPECT_FALSE(r.attivo("10.0.0.2", quando)) << "kept per address";
    // Ten minutes and a moment later, a repeat counts as a first time again.
    quando += 10min + 1s;
    r.avvia("10.0.0.1", quando);
    EXPECT_EQ(durata(r, "10.0.0.1", quando), 10s);
}

TEST(Raffreddamento, OncePerTimeForNotices) {
    Raffreddamento r(10s, 10s, 10s);
    EXPECT_TRUE(r.avviaSeSpento("10.0.0.1", zero));
    EXPECT_FALSE(r.avviaSeSpento("10.0.0.1", zero + 9s));
    EXPECT_TRUE(r.avviaSeSpento("10.0.0.2", zero + 9s));
    EXPECT_TRUE(r.avviaSeSpento("10.0.0.1", zero + 10s));
    EXPECT_FALSE(r.avviaSeSpento("10.0.0.1", zero + 19s));
}

TEST(Raffreddamento, RemembersAtMostItsCapOfAddressesForgettingTheOldest) {
    Raffreddamento r(10s, 300s, 600s);
    for (std::size_t i = 0; i <= Raffreddamento::massimoFonti; ++i)
        r.avvia("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                zero + std::chrono::milliseconds(i));
    EXPECT_FALSE(r.attivo("10.0.0.0", zero + 1s)) << "the oldest made room";
    EXPECT_TRUE(r.attivo("10.0.0.1", zero + 1s));
    EXPECT_TRUE(r.attivo("10.0.1.0", zero + 1s));
}

} // namespace
} // namespace orvanto
