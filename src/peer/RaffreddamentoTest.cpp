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

std::string indirizzo(std::size_t i) {
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

TEST(Raffreddamento, ACrowdOfFreshAddressesNeverMakesItForgetASourceStillHeldBack) {
    Raffreddamento r(10s, 300s, 600s);
    // Held back three times running: 40 s from 2 s, the oldest of all.
    for (const auto quando : {0s, 1s, 2s})
        r.avvia("192.168.1.9", zero + quando);
    for (std::size_t i = 0; i < 4 * Raffreddamento::massimoFonti; ++i)
        r.avvia(indirizzo(i), zero + 3s + std::chrono::milliseconds(i));
    EXPECT_LE(r.ricordate(), Raffreddamento::massimoFonti);
    EXPECT_TRUE(r.attivo("192.168.1.9", zero + 41s)) << "the oldest, still held back";
    EXPECT_FALSE(r.attivo("192.168.1.9", zero + 42s));
    // While every source remembered is held back, the crowd beyond the cap
    // and a newcomer wait with them, until the first time ends.
    EXPECT_TRUE(r.attivo(indirizzo(4 * Raffreddamento::massimoFonti - 1), zero + 12s));
    EXPECT_EQ(r.resto("172.16.0.1", zero + 12s), std::optional<Raffreddamento::Durata>(1s));
    EXPECT_FALSE(r.avviaSeSpento("172.16.0.1", zero + 12s)) << "no notice while full";
    // Once times end, room comes from them.
    r.avvia("172.16.0.1", zero + 20s);
    EXPECT_TRUE(r.attivo("172.16.0.1", zero + 29s));
    EXPECT_TRUE(r.attivo("192.168.1.9", zero + 29s));
    EXPECT_FALSE(r.attivo("172.16.0.2", zero + 20s)) << "a source whose time ended leaves room";
    EXPECT_LE(r.ricordate(), Raffreddamento::massimoFonti);
}

TEST(Raffreddamento, WhatIsLeftOfATimeBack) {
    Raffreddamento r(10s, 300s, 600s);
    EXPECT_EQ(r.resto("10.0.0.1", zero), std::nullopt);
    r.avvia("10.0.0.1", zero);
    EXPECT_EQ(r.resto("10.0.0.1", zero + 4s), std::optional<Raffreddamento::Durata>(6s));
    EXPECT_EQ(r.resto("10.0.0.1", zero + 10s), std::nullopt);
    r.dimentica("10.0.0.1");
    EXPECT_EQ(r.ricordate(), 0u);
}

} // namespace
} // namespace orvanto
