#include "transfer/Impronta.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string_view>
#include <vector>

namespace orvanto {
namespace {

std::span<const std::uint8_t> byte(std::string_view testo) {
    return {reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()};
}

// The value of `testo` fed in runs of the given lengths (the rest in one run).
std::uint64_t aPezzi(std::string_view testo, std::vector<std::size_t> pezzi) {
    Impronta impronta;
    for (const std::size_t n : pezzi) {
        impronta.aggiungi(byte(testo.substr(0, n)));
        testo.remove_prefix(std::min(n, testo.size()));
    }
    impronta.aggiungi(byte(testo));
    return impronta.valore();
}

TEST(Impronta, KnownValuesWholeSplitAndByteByByte) {
    const struct {
        std::string_view testo;
        std::uint64_t valore;
    } casi[]{{"", 0xF06A35825553746B}, {"abc", 0x2492F16C505C4FD7}, {"abcdefghijk", 0x86C99D07C6D99CE7}};
    for (const auto& caso : casi) {
        EXPECT_EQ(aPezzi(caso.testo, {}), caso.valore) << caso.testo;
        EXPECT_EQ(aPezzi(caso.testo, {0, 1, 0}), caso.valore) << caso.testo;
        EXPECT_EQ(aPezzi(caso.testo, {5}), caso.valore) << caso.testo;
        EXPECT_EQ(aPezzi(caso.testo, std::vector<std::size_t>(caso.testo.size(), 1)), caso.valore)
            << caso.testo;
    }
}

TEST(Impronta, ValueLeavesTheStateAlone) {
    Impronta impronta;
    impronta.aggiungi(byte("abcde"));
    EXPECT_EQ(impronta.valore(), impronta.valore());
    impronta.aggiungi(byte("fghijk"));
    EXPECT_EQ(impronta.valore(), 0x86C99D07C6D99CE7u);
}

TEST(Impronta, RandomRunsOfSeededDataEqualTheWhole) {
    std::mt19937_64 caso(64);
    std::vector<std::uint8_t> dati(3 << 20);
    for (auto& b : dati)
        b = static_cast<std::uint8_t>(caso());
    Impronta intera;
    intera.aggiungi(dati);
    Impronta aPezzi;
    std::uniform_int_distribution<std::size_t> lunghezza(0, 70000);
    for (std::size_t at = 0; at < dati.size();) {
        const std::size_t n = std::min(lunghezza(caso) >> (caso() % 16), dati.size() - at);
        aPezzi.aggiungi(std::span(dati).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(aPezzi.valore(), intera.valore());
}

} // namespace
} // namespace orvanto
