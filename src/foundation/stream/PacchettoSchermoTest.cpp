#include "foundation/stream/PacchettoSchermo.hpp"

#include "foundation/stream/FinestraRipetizioni.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace orvanto;

namespace {

std::vector<std::uint8_t> fotogramma(std::size_t n) {
    std::vector<std::uint8_t> f(n);
    for (std::size_t i = 0; i < n; ++i)
        f[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return f;
}

Crypto::Nonce nonceDelContatore(std::uint64_t contatore) {
    Crypto::Nonce n{};
    std::copy(PacchettoSchermo::prefissoNonce.begin(), PacchettoSchermo::prefissoNonce.end(), n.begin());
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<std::uint8_t>(contatore >> (56 - 8 * i));
    return n;
}

class PacchettoSchermoTest : public ::testing::Test {
  protected:
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
};

} // namespace

TEST_F(PacchettoSchermoTest, SealThenOpenRoundTrips) {
    struct Caso {
        std::uint64_t contatore;
        bool keyframe;
        bool hevc;
        std::size_t n;
        std::uint8_t flag;
    };
    for (const Caso& c :
         {Caso{0, false, false, 1, 0x00}, Caso{1, true, false, 1500, 0x01}, Caso{2, false, true, 15, 0x02},
          Caso{std::numeric_limits<std::uint64_t>::max(), true, true, 64 * 1024, 0x03}}) {
        const auto f = fotogramma(c.n);
        const auto sigillato = PacchettoSchermo::sigilla(c.contatore, c.keyframe, c.hevc, f, chiave);
        ASSERT_TRUE(sigillato);
        EXPECT_EQ(sigillato->size(), c.n + 28);
        EXPECT_EQ((*sigillato)[3], c.flag);
        EXPECT_EQ(PacchettoSchermo::contatore(*sigillato), c.contatore);
        const auto aperto = PacchettoSchermo::apri(*sigillato, chiave);
        ASSERT_TRUE(aperto);
        EXPECT_EQ(*aperto, (FotogrammaAperto{c.contatore, c.keyframe, c.hevc, f}));
    }
}

TEST_F(PacchettoSchermoTest, WireLayoutIsWhatAPeerReads) {
    const auto h = PacchettoSchermo::intestazione(0x0102030405060708, true, true);
    EXPECT_EQ(h, (std::array<std::uint8_t, 12>{'K', 'V', 1, 3, 1, 2, 3, 4, 5, 6, 7, 8}));

    const auto f = fotogramma(100);
    const auto sigillato = *PacchettoSchermo::sigilla(0x0102030405060708, true, true, f, chiave);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), sigillato.begin()));
    EXPECT_EQ(Crypto::open(chiave, nonceDelContatore(0x0102030405060708), std::span(sigillato).subspan(12), h), f);
}

TEST_F(PacchettoSchermoTest, EmptyFrameDoesNotSeal) {
    EXPECT_FALSE(PacchettoSchermo::sigilla(0, true, false, {}, chiave));
}

TEST_F(PacchettoSchermoTest, ShortestFrameIs29Bytes) {
    const auto sigillato = *PacchettoSchermo::sigilla(5, false, false, fotogramma(1), chiave);
    ASSERT_EQ(sigillato.size(), 29u);
    EXPECT_TRUE(PacchettoSchermo::apri(sigillato, chiave));
    // Header and tag alone, with no ciphertext between them, never open.
    std::vector<std::uint8_t> vuoto(sigillato.begin(), sigillato.begin() + 12);
    vuoto.insert(vuoto.end(), sigillato.end() - 16, sigillato.end());
    EXPECT_FALSE(PacchettoSchermo::contatore(vuoto));
    EXPECT_FALSE(PacchettoSchermo::apri(vuoto, chiave));
    for (std::size_t n = 0; n < 29; ++n)
        EXPECT_FALSE(PacchettoSchermo::apri(std::span(sigillato).first(n), chiave)) << n << " bytes";
}

TEST_F(PacchettoSchermoTest, MalformedFramesAreRefusedWithoutCryptography) {
    const auto buono = *PacchettoSchermo::sigilla(11, true, false, fotogramma(40), chiave);
    for (auto [posizione, valore] :
         {std::pair<std::size_t, std::uint8_t>{0, 'k'}, {1, 'A'}, {2, 0}, {2, 2}}) {
        auto p = buono;
        p[posizione] = valore;
        EXPECT_FALSE(PacchettoSchermo::contatore(p)) << "byte " << posizione;
        EXPECT_FALSE(PacchettoSchermo::apri(p, chiave)) << "byte " << posizione;
    }
    auto flag = buono;
    flag[3] = 0xFF;
    EXPECT_EQ(PacchettoSchermo::contatore(flag), 11u);
}

TEST_F(PacchettoSchermoTest, ChangingAnyBitOfTheFrameFailsTheOpen) {
    const auto buono = *PacchettoSchermo::sigilla(77, true, true, fotogramma(64), chiave);
    for (std::size_t i = 0; i < buono.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            auto p = buono;
            p[i] ^= static_cast<std::uint8_t>(1u << bit);
            ASSERT_FALSE(PacchettoSchermo::apri(p, chiave)) << "byte " << i << ", bit " << bit;
        }
    }
    auto troncato = buono;
    troncato.pop_back();
    EXPECT_FALSE(PacchettoSchermo::apri(troncato, chiave));
    auto allungato = buono;
    allungato.push_back(0);
    EXPECT_FALSE(PacchettoSchermo::apri(allungato, chiave));
}

TEST_F(PacchettoSchermoTest, UnknownFlagBitsAreIgnoredOnceAuthenticated) {
    const auto f = fotogramma(10);
    std::array<std::uint8_t, 12> h = PacchettoSchermo::intestazione(3, false, false);
    h[3] = 0xFC | 0x02;
    std::vector<std::uint8_t> sigillato(h.begin(), h.end());
    const auto corpo = Crypto::seal(chiave, nonceDelContatore(3), f, h);
    sigillato.insert(sigillato.end(), corpo->begin(), corpo->end());
    EXPECT_EQ(PacchettoSchermo::apri(sigillato, chiave), (FotogrammaAperto{3, false, true, f}));
}

TEST_F(PacchettoSchermoTest, AWindowLetsAFrameThroughOnce) {
    const auto sigillato = *PacchettoSchermo::sigilla(4, false, false, fotogramma(10), chiave);
    auto falso = sigillato;
    falso[20] ^= 4;
    FinestraRipetizioni finestra;
    EXPECT_FALSE(PacchettoSchermo::apri(falso, chiave, &finestra));
    EXPECT_TRUE(finestra.vuota);
    EXPECT_TRUE(PacchettoSchermo::apri(sigillato, chiave, &finestra));
    EXPECT_FALSE(PacchettoSchermo::apri(sigillato, chiave, &finestra));
    EXPECT_TRUE(PacchettoSchermo::apri(sigillato, chiave));
}
