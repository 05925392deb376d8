#include "platform/audio/AudioOutput.hpp"
#include "platform/audio/BufferSink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace orvanto {
namespace {

// A renderer that writes each frame's running number, negated on the right.
struct Contatore {
    std::vector<std::uint32_t> pezzi;
    std::vector<std::size_t> byte;
    float prossimo = 0;

    AudioOutput::Rendi rendi() {
        return [this](std::uint32_t n, std::span<const PianoAudio> piani) {
            pezzi.push_back(n);
            byte.push_back(piani[0].byte);
            byte.push_back(piani[1].byte);
            for (std::uint32_t i = 0; i < n; ++i) {
                piani[0].dati[i] = prossimo;
                piani[1].dati[i] = -prossimo;
                ++prossimo;
            }
        };
    }
};

struct Richiesta {
    std::size_t fotogrammi;
    std::vector<std::uint32_t> pezzi;
};

class RichiestaDiScrittura : public testing::TestWithParam<Richiesta> {};

TEST_P(RichiestaDiScrittura, RendersInChunksOfThePlanesAndInterleaves) {
    const Richiesta r = GetParam();
    Contatore contatore;
    AudioOutput uscita(contatore.rendi());
    std::vector<float> scritto(2 * r.fotogrammi + 2, 99.0f);
    uscita.scrivi(scritto.data(), r.fotogrammi);
    EXPECT_EQ(contatore.pezzi, r.pezzi);
    for (const std::size_t b : contatore.byte) EXPECT_EQ(b, AudioOutput::fotogrammiPerPiano * sizeof(float));
    for (std::size_t i = 0; i < r.fotogrammi; ++i) {
        ASSERT_EQ(scritto[2 * i], static_cast<float>(i)) << i;
        ASSERT_EQ(scritto[2 * i + 1], -static_cast<float>(i)) << i;
    }
    EXPECT_EQ(scritto[2 * r.fotogrammi], 99.0f) << "nothing written past the request";
}

INSTANTIATE_TEST_SUITE_P(Richieste, RichiestaDiScrittura,
                         testing::Values(Richiesta{0, {}}, Richiesta{1, {1}}, Richiesta{1'024, {1'024}},
                                         Richiesta{1'025, {1'024, 1}},
                                         Richiesta{2'500, {1'024, 1'024, 452}}));

TEST(BufferSink, PullsOnePeriodByHand) {
    Contatore contatore;
    AudioOutput uscita(contatore.rendi());
    BufferSink sink(uscita, 256);
    for (int i = 0; i < 3; ++i) sink.tira();
    const auto registrato = sink.registrato();
    ASSERT_EQ(registrato.size(), 3u * 256 * 2);
    EXPECT_EQ(registrato[2 * 700], 700.0f);
    EXPECT_EQ(registrato[2 * 700 + 1], -700.0f);
    EXPECT_EQ(contatore.pezzi, (std::vector<std::uint32_t>{256, 256, 256}));
}

TEST(BufferSink, PullsAtTheRealPaceUntilStopped) {
    Contatore contatore;
    AudioOutput uscita(contatore.rendi());
    BufferSink sink(uscita, 480);
    const auto inizio = std::chrono::steady_clock::now();
    sink.avvia();
    // 10 ms a period: 20 periods cannot come sooner than 190 ms.
    ASSERT_TRUE(sink.aspettaFotogrammi(20 * 480, std::chrono::seconds(10)));
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, std::chrono::milliseconds(190));
    sink.ferma();
    const std::size_t fermato = sink.fotogrammi();
    EXPECT_EQ(fermato % 480, 0u);
    EXPECT_EQ(contatore.prossimo, static_cast<float>(fermato)) << "no pull after ferma";
    sink.ferma();
}

} // namespace
} // namespace orvanto
