#include "foundation/stream/SigilloAudio.hpp"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

using namespace orvanto;

namespace {
constexpr float nonNumero = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST(SigilloAudio, SampleFromFloat) {
    const std::vector<std::pair<float, std::int16_t>> casi = {
        {1.0f, 32767},       {1.5f, 32767},     {inf, 32767},
        {-1.0f, -32767},     {-1.5f, -32767},   {-inf, -32767},
        {nonNumero, 0},      {-nonNumero, 0},   {0.0f, 0},
        {-0.0f, 0},          {0.5f, 16384},     {-0.5f, -16384},
        {0.25f, 8192},       {-0.25f, -8192},   {1.0f / 32767, 1},
        {-1.0f / 32767, -1}, {0.99999f, 32767}, {std::nextafter(1.0f, 0.0f), 32767},
    };
    for (auto [x, atteso] : casi)
        EXPECT_EQ(SigilloAudio::campione(x), atteso) << "sample " << x;
}

TEST(SigilloAudio, SampleToFloat) {
    EXPECT_EQ(SigilloAudio::reale(0), 0.0f);
    EXPECT_EQ(SigilloAudio::reale(32767), 1.0f);
    EXPECT_EQ(SigilloAudio::reale(-32767), -1.0f);
    EXPECT_LT(SigilloAudio::reale(-32768), -1.0f);
    EXPECT_GT(SigilloAudio::reale(-32768), -1.0001f);
}

TEST(SigilloAudio, EverySampleSurvivesTheRoundTrip) {
    for (int v = -32767; v <= 32767; ++v)
        ASSERT_EQ(SigilloAudio::campione(SigilloAudio::reale(static_cast<std::int16_t>(v))), v);
}

TEST(SigilloAudio, VolumeFromFloat) {
    const std::vector<std::pair<float, std::uint16_t>> casi = {
        {0.0f, 0},
        {-0.1f, 0},
        {-inf, 0},
        {nonNumero, 0},
        {1.0f, 65535},
        {1.2f, 65535},
        {inf, 65535},
        {0.5f, 32768},
        {0.25f, 16384},
        {1.0f / 65535, 1},
        {std::numeric_limits<float>::denorm_min(), 0},
    };
    for (auto [x, atteso] : casi)
        EXPECT_EQ(SigilloAudio::volume(x), atteso) << "volume " << x;
}

TEST(SigilloAudio, GainIsPerceptualAndZeroWhenMuted) {
    EXPECT_NEAR(SigilloAudio::guadagno(32768, false), 0.2500f, 1e-4f);
    EXPECT_EQ(SigilloAudio::guadagno(65535, false), 1.0f);
    EXPECT_EQ(SigilloAudio::guadagno(0, false), 0.0f);
    EXPECT_EQ(SigilloAudio::guadagno(32768, true), 0.0f);
    EXPECT_EQ(SigilloAudio::guadagno(65535, true), 0.0f);
}
