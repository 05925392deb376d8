#include "foundation/stream/ResocontoAudio.hpp"

#include "foundation/stream/FinestraRipetizioni.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace orvanto;

namespace {

constexpr std::uint64_t massimo = std::numeric_limits<std::uint64_t>::max();

Crypto::Nonce nonceDi(std::uint64_t numero) {
    Crypto::Nonce n{};
    std::copy(ResocontoAudio::prefissoNonce.begin(), ResocontoAudio::prefissoNonce.end(), n.begin());
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<std::uint8_t>(numero >> (56 - 8 * i));
    return n;
}

// A report built the way a peer would, with any body bytes.
std::vector<std::uint8_t> grezzo(std::uint64_t numero, std::uint8_t fine,
                                 const std::array<std::uint8_t, 25>& corpo,
                                 const Crypto::SymmetricKey& chiave) {
    std::array<std::uint8_t, 12> intestazione{'K', 'R', 1, fine};
    for (int i = 0; i < 8; ++i)
        intestazione[4 + i] = static_cast<std::uint8_t>(numero >> (56 - 8 * i));
    std::vector<std::uint8_t> r(intestazione.begin(), intestazione.end());
    const auto sigillato = Crypto::seal(chiave, nonceDi(numero), corpo, intestazione);
    r.insert(r.end(), sigillato->begin(), sigillato->end());
    return r;
}

class ResocontoAudioTest : public ::testing::Test {
  protected:
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    const ResocontoAudio tipico{3, 1200, 4, 45, 40, 2, true, false};
};

} // namespace

TEST_F(ResocontoAudioTest, SealThenOpenRoundTrips) {
    const ResocontoAudio casi[] = {
        ResocontoAudio{},
        tipico,
        ResocontoAudio{massimo, massimo, massimo, 65535, 65535, 0xFFFFFFFF, true, true},
        ResocontoAudio{7, 0, 0, 0, 0, 0, false, true},
    };
    for (const ResocontoAudio& r : casi) {
        const auto sigillato = r.sigilla(chiave);
        ASSERT_TRUE(sigillato);
        EXPECT_EQ(sigillato->size(), 53u);
        EXPECT_EQ(ResocontoAudio::numeroDi(*sigillato), r.numero);
        EXPECT_EQ(ResocontoAudio::apri(*sigillato, chiave), r) << "report " << r.numero;
    }
}

TEST_F(ResocontoAudioTest, WireLayoutIsWhatAPeerReads) {
    const ResocontoAudio r{
        0x0102030405060708, 0x1112131415161718, 0x2122232425262728, 0x3132, 0x4142, 0x51525354, true, true};
    const auto sigillato = r.sigilla(chiave);
    ASSERT_TRUE(sigillato);
    const std::array<std::uint8_t, 12> intestazione{'K', 'R', 1, 1, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(intestazione.begin(), intestazione.end(), sigillato->begin()));

    const auto corpo =
        Crypto::open(chiave, nonceDi(r.numero), std::span(*sigillato).subspan(12), intestazione);
    ASSERT_TRUE(corpo);
    const std::vector<std::uint8_t> atteso{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x21,
                                           0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x31, 0x32,
                                           0x41, 0x42, 0x51, 0x52, 0x53, 0x54, 1};
    EXPECT_EQ(*corpo, atteso);
}

TEST_F(ResocontoAudioTest, MalformedReportsAreRefusedWithoutCryptography) {
    const auto buono = *tipico.sigilla(chiave);
    const std::vector<std::uint8_t> intero(buono.begin(), buono.end());
    auto con = [&](std::size_t posizione, std::uint8_t valore) {
        auto p = intero;
        p[posizione] = valore;
        return p;
    };
    const std::vector<std::uint8_t> corto(intero.begin(), intero.end() - 1);
    auto lungo = intero;
    lungo.push_back(0);
    for (const auto& p :
         {corto, lungo, std::vector<std::uint8_t>{}, con(2, 2), con(0, 'K' + 1), con(1, 'A')}) {
        EXPECT_FALSE(ResocontoAudio::numeroDi(p)) << "size " << p.size();
        EXPECT_FALSE(ResocontoAudio::apri(p, chiave)) << "size " << p.size();
    }
    EXPECT_EQ(ResocontoAudio::numeroDi(con(3, 0xFF)), 3u);
}

TEST_F(ResocontoAudioTest, ChangingAnyBitOfTheReportFailsTheOpen) {
    const auto buono = *tipico.sigilla(chiave);
    for (std::size_t i = 0; i < buono.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            auto p = buono;
            p[i] ^= static_cast<std::uint8_t>(1u << bit);
            ASSERT_FALSE(ResocontoAudio::apri(p, chiave)) << "byte " << i << ", bit " << bit;
        }
    }
}

TEST_F(ResocontoAudioTest, ABodyThatAuthenticatesButPlaysNeitherYesNorNoIsRefused) {
    std::array<std::uint8_t, 25> corpo{};
    for (auto [suona, accolto] :
         {std::pair<std::uint8_t, bool>{0, true}, {1, true}, {2, false}, {0xFF, false}}) {
        corpo[24] = suona;
        FinestraRipetizioni finestra;
        const auto r = ResocontoAudio::apri(grezzo(4, 0, corpo, chiave), chiave, &finestra);
        EXPECT_EQ(r.has_value(), accolto) << "byte 24 = " << int(suona);
        // Only an accepted report counts as received.
        EXPECT_EQ(finestra.vuota, !accolto);
    }
}

TEST_F(ResocontoAudioTest, EndIsTheLowestBitOfTheHeaderByte) {
    const std::array<std::uint8_t, 25> corpo{};
    for (auto [byte, fine] : {std::pair<std::uint8_t, bool>{0, false}, {1, true}, {2, false}, {3, true}}) {
        const auto r = ResocontoAudio::apri(grezzo(8, byte, corpo, chiave), chiave);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->fine, fine) << "byte 3 = " << int(byte);
    }
}

TEST_F(ResocontoAudioTest, AWindowLetsAReportThroughOnce) {
    const auto sigillato = *tipico.sigilla(chiave);
    FinestraRipetizioni finestra;
    EXPECT_TRUE(ResocontoAudio::apri(sigillato, chiave, &finestra));
    EXPECT_FALSE(ResocontoAudio::apri(sigillato, chiave, &finestra));
    EXPECT_TRUE(ResocontoAudio::apri(sigillato, chiave));
}
