#include "foundation/stream/PacchettoAudio.hpp"

#include "foundation/stream/FinestraRipetizioni.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace orvanto;

namespace {

constexpr std::uint64_t ultimoContatore = std::numeric_limits<std::uint64_t>::max();

std::vector<std::int16_t> rampa(std::size_t quanti = PacchettoAudio::campioni) {
    std::vector<std::int16_t> v(quanti);
    // Spans the whole range, both extremes included, so byte order mistakes show.
    for (std::size_t i = 0; i < quanti; ++i)
        v[i] = static_cast<std::int16_t>(-32768 + static_cast<int>(i * 65535 / (quanti - 1)));
    return v;
}

Crypto::Nonce nonceDi(std::uint64_t contatore) {
    Crypto::Nonce n{};
    std::copy(PacchettoAudio::prefissoNonce.begin(), PacchettoAudio::prefissoNonce.end(), n.begin());
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<std::uint8_t>(contatore >> (56 - 8 * i));
    return n;
}

// A packet built from raw parts the way a peer would, bypassing our sealer.
std::vector<std::uint8_t> grezzo(std::array<std::uint8_t, 16> intestazione, std::uint64_t contatore,
                                 const std::vector<std::uint8_t>& chiaro,
                                 const Crypto::SymmetricKey& chiave) {
    std::vector<std::uint8_t> p(intestazione.begin(), intestazione.end());
    const auto sigillato = Crypto::seal(chiave, nonceDi(contatore), chiaro, intestazione);
    p.insert(p.end(), sigillato->begin(), sigillato->end());
    return p;
}

class PacchettoAudioTest : public ::testing::Test {
  protected:
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    const std::vector<std::int16_t> campioni = rampa();
};

} // namespace

TEST_F(PacchettoAudioTest, SealThenOpenRoundTrips) {
    struct Caso {
        std::uint64_t contatore;
        bool muto;
        std::uint16_t volume;
    };
    for (const Caso& c :
         {Caso{0, false, 0}, Caso{1, true, 32768}, Caso{1ull << 40, false, 65535}, Caso{ultimoContatore, true, 1}}) {
        const auto pacchetto = PacchettoAudio::sigilla(c.contatore, c.muto, c.volume, campioni, chiave);
        ASSERT_TRUE(pacchetto);
        EXPECT_EQ(PacchettoAudio::contatore(*pacchetto), c.contatore);
        const auto aperto = PacchettoAudio::apri(*pacchetto, chiave);
        ASSERT_TRUE(aperto) << "counter " << c.contatore;
        EXPECT_EQ(aperto->contatore, c.contatore);
        EXPECT_EQ(aperto->muto, c.muto);
        EXPECT_EQ(aperto->volume, c.volume);
        EXPECT_TRUE(std::equal(campioni.begin(), campioni.end(), aperto->campioni.begin()));
    }
}

TEST_F(PacchettoAudioTest, WireLayoutIsWhatAPeerReads) {
    const auto pacchetto = PacchettoAudio::sigilla(0x0102030405060708, true, 0xABCD, campioni, chiave);
    ASSERT_TRUE(pacchetto);
    const std::array<std::uint8_t, 16> intestazione{'K', 'A', 1, 1, 1,    2,    3, 4,
                                                    5,   6,   7, 8, 0xAB, 0xCD, 0, 240};
    EXPECT_TRUE(std::equal(intestazione.begin(), intestazione.end(), pacchetto->begin()));

    const auto chiaro =
        Crypto::open(chiave, nonceDi(0x0102030405060708), std::span(*pacchetto).subspan(16), intestazione);
    ASSERT_TRUE(chiaro);
    ASSERT_EQ(chiaro->size(), 960u);
    for (std::size_t i = 0; i < campioni.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(campioni[i]);
        ASSERT_EQ((*chiaro)[2 * i], v & 0xFF) << "sample " << i;
        ASSERT_EQ((*chiaro)[2 * i + 1], v >> 8) << "sample " << i;
    }
}

TEST_F(PacchettoAudioTest, OnlyExactly480SamplesSeal) {
    EXPECT_FALSE(PacchettoAudio::sigilla(0, false, 0, rampa(479), chiave));
    EXPECT_FALSE(PacchettoAudio::sigilla(0, false, 0, rampa(481), chiave));
    EXPECT_FALSE(PacchettoAudio::sigilla(0, false, 0, {}, chiave));
    const auto pacchetto = PacchettoAudio::sigilla(0, false, 0, campioni, chiave);
    ASSERT_TRUE(pacchetto);
    EXPECT_EQ(pacchetto->size(), 992u);
    EXPECT_EQ((*pacchetto)[0], 'K');
    EXPECT_EQ((*pacchetto)[1], 'A');
    EXPECT_EQ((*pacchetto)[2], 1);
}

TEST_F(PacchettoAudioTest, MalformedPacketsAreRefusedWithoutCryptography) {
    const auto buono = *PacchettoAudio::sigilla(7, false, 100, campioni, chiave);
    const std::vector<std::uint8_t> intero(buono.begin(), buono.end());
    auto con = [&](std::size_t posizione, std::uint8_t valore) {
        auto p = intero;
        p[posizione] = valore;
        return p;
    };
    auto corto = intero;
    corto.pop_back();
    auto lungo = intero;
    lungo.push_back(0);
    for (const auto& p : {corto, lungo, std::vector<std::uint8_t>{}, con(2, 2), con(0, 'k'), con(1, 'R'),
                          con(15, 239), con(14, 1)}) {
        EXPECT_FALSE(PacchettoAudio::contatore(p)) << "size " << p.size();
        EXPECT_FALSE(PacchettoAudio::apri(p, chiave)) << "size " << p.size();
    }
    // The peek reads no further than the plain header.
    EXPECT_EQ(PacchettoAudio::contatore(con(3, 0xFF)), 7u);
    EXPECT_EQ(PacchettoAudio::contatore(con(500, 0x55)), 7u);
}

TEST_F(PacchettoAudioTest, ChangingAnyBitOfThePacketFailsTheOpen) {
    const auto buono = *PacchettoAudio::sigilla(42, false, 30000, campioni, chiave);
    for (std::size_t i = 0; i < buono.size(); ++i) {
        auto p = buono;
        p[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
        ASSERT_FALSE(PacchettoAudio::apri(p, chiave)) << "byte " << i;
    }
    Crypto::SymmetricKey altra = chiave;
    altra[0] ^= 0x80;
    EXPECT_FALSE(PacchettoAudio::apri(buono, altra));
    EXPECT_TRUE(PacchettoAudio::apri(buono, chiave));
}

TEST_F(PacchettoAudioTest, AWindowLetsAPacketThroughOnce) {
    const auto pacchetto = *PacchettoAudio::sigilla(9, false, 0, campioni, chiave);
    FinestraRipetizioni finestra;
    EXPECT_TRUE(PacchettoAudio::apri(pacchetto, chiave, &finestra));
    EXPECT_FALSE(PacchettoAudio::apri(pacchetto, chiave, &finestra));
    EXPECT_TRUE(PacchettoAudio::apri(pacchetto, chiave));
    EXPECT_TRUE(PacchettoAudio::apri(pacchetto, chiave));
}

TEST_F(PacchettoAudioTest, AForgedPacketLeavesTheWindowAlone) {
    const auto pacchetto = *PacchettoAudio::sigilla(9, false, 0, campioni, chiave);
    auto falso = pacchetto;
    falso[100] ^= 1;
    FinestraRipetizioni finestra;
    EXPECT_FALSE(PacchettoAudio::apri(falso, chiave, &finestra));
    EXPECT_TRUE(finestra.vuota);
    EXPECT_TRUE(PacchettoAudio::apri(pacchetto, chiave, &finestra));
}

TEST_F(PacchettoAudioTest, MutedIsTheLowestBitOfItsByte) {
    const std::vector<std::uint8_t> silenzio(960, 0);
    for (auto [byte, muto] : {std::pair<std::uint8_t, bool>{2, false}, {3, true}, {0xFE, false}}) {
        const std::array<std::uint8_t, 16> intestazione{'K', 'A', 1, byte, 0, 0, 0, 0,
                                                        0,   0,   0, 5,    0, 9, 0, 240};
        const auto aperto = PacchettoAudio::apri(grezzo(intestazione, 5, silenzio, chiave), chiave);
        ASSERT_TRUE(aperto);
        EXPECT_EQ(aperto->muto, muto) << "byte " << int(byte);
        EXPECT_EQ(aperto->volume, 9);
    }
}
