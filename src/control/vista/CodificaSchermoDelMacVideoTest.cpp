#include "control/vista/CodificaSchermoDelMac.hpp"

#include "platform/video/TestDecoder.hpp"
#include "platform/video/VideoEncoderSession.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace orvanto {
namespace {

constexpr int larghezza = 320, altezza = 240;

struct Uscito {
    std::vector<std::uint8_t> byte;
    bool keyframe = false;
};

class CodificaSchermoDelMacVideo : public testing::Test {
  protected:
    void TearDown() override { ::unsetenv("ORVANTO_ACCELERAZIONE_VIDEO"); }

    CodificaSchermoDelMac::Uscita raccogli() {
        return [this](std::span<const std::uint8_t> b, bool k) { usciti.push_back({{b.begin(), b.end()}, k}); };
    }

    // The backend as the application makes it, over a machine whose VAAPI
    // cannot be opened; counts the sessions of each kind.
    std::shared_ptr<CodificaSchermoDelMac> senzaVaapi() {
        return CodificaSchermoDelMac::crea(
            larghezza, altezza, false,
            [this](const VideoEncoderBackend::Settings& s, VideoEncoderBackend::OutputHandler uscita,
                   VideoEncoderBackend::Failure& guasto) {
                return VideoEncoderBackend::createWith(
                    [this](bool hardware, const VideoEncoderBackend::Settings& richieste,
                           VideoEncoderBackend::Failure& f) -> std::unique_ptr<VideoEncoderSession> {
                        ++(hardware ? aperteHardware : aperteSoftware);
                        if (!hardware) return VideoEncoderSession::open(false, richieste, f);
                        f = {VideoEncoderBackend::Failure::Stage::create, {}, -ENODEV};
                        return nullptr;
                    },
                    s, std::move(uscita), guasto);
            });
    }

    std::vector<Uscito> usciti;
    int aperteHardware = 0, aperteSoftware = 0;
};

TEST_F(CodificaSchermoDelMacVideo, SoftwareStreamDecodesWithKeyframesOnRequestAndWithinTheInterval) {
    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "software", 1);
    auto cod = CodificaSchermoDelMac::crea(larghezza, altezza, false);
    // 10 pictures a second, a keyframe at least every 1.6 s: every 16th picture.
    cod->prepara(1'000'000, 10, 1.6, raccogli());
    constexpr int quanti = 40, chiesto = 5;
    for (int n = 0; n < quanti; ++n) {
        if (n == chiesto) cod->chiediKeyframe();
        cod->codifica(TestDecoder::pattern(larghezza, altezza, n), false);
    }
    cod->ferma();

    ASSERT_EQ(usciti.size(), std::size_t(quanti)) << "no picture held back";
    std::vector<int> keyframe;
    TestDecoder decodificatore(VideoCodec::h264);
    std::size_t decodificati = 0;
    for (int n = 0; n < quanti; ++n) {
        const auto& u = usciti[std::size_t(n)];
        const auto unita = TestDecoder::nalUnits(VideoCodec::h264, u.byte);
        ASSERT_FALSE(unita.empty());
        EXPECT_EQ(unita.front().offset, 4u) << "picture " << n << " begins with a start code";
        if (u.keyframe) {
            keyframe.push_back(n);
            ASSERT_GE(unita.size(), 3u);
            EXPECT_EQ(unita[0].type, 7) << "SPS first, picture " << n;
            EXPECT_EQ(unita[1].type, 8) << "then PPS, picture " << n;
        } else {
            for (const auto& unit : unita) EXPECT_NE(unit.type, 7) << "parameter sets only before keyframes";
        }
        decodificati += decodificatore.decode(u.byte).size();
    }
    EXPECT_EQ(decodificati, std::size_t(quanti));
    ASSERT_GE(keyframe.size(), 3u);
    EXPECT_EQ(keyframe[0], 0);
    EXPECT_EQ(keyframe[1], chiesto);
    for (std::size_t i = 1; i < keyframe.size(); ++i) EXPECT_LE(keyframe[i] - keyframe[i - 1], 16);
    EXPECT_LT(quanti - 1 - keyframe.back(), 16);
}

TEST_F(CodificaSchermoDelMacVideo, WithoutVaapiAutomaticGoesOnInSoftwareAndHardwareOnlyDoesNotStart) {
    ::unsetenv("ORVANTO_ACCELERAZIONE_VIDEO");
    auto cod = senzaVaapi();
    cod->prepara(1'000'000, 10, 2.0, raccogli());
    cod->codifica(TestDecoder::pattern(larghezza, altezza, 0), false);
    cod->ferma();
    EXPECT_EQ(aperteSoftware, 1);
    ASSERT_EQ(usciti.size(), 1u);
    EXPECT_TRUE(usciti[0].keyframe);

    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "hardware", 1);
    aperteHardware = aperteSoftware = 0;
    cod = senzaVaapi();
    using E = CodificaSchermoDelMac::Errore;
    try {
        cod->prepara(1'000'000, 10, 2.0, raccogli());
        ADD_FAILURE() << "started without VAAPI";
    } catch (const E& e) {
        EXPECT_TRUE(std::holds_alternative<E::Creazione>(e.caso)) << e.descrizione();
    }
    EXPECT_EQ(aperteHardware, 1);
    EXPECT_EQ(aperteSoftware, 0);
}

TEST_F(CodificaSchermoDelMacVideo, ALiveRateChangeKeepsTheStreamGoing) {
    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "software", 1);
    auto cod = CodificaSchermoDelMac::crea(larghezza, altezza, false);
    cod->prepara(2'000'000, 10, 2.0, raccogli());
    for (int n = 0; n < 6; ++n) {
        if (n == 3) cod->cambiaBanda(500'000);
        cod->codifica(TestDecoder::pattern(larghezza, altezza, n), false);
    }
    cod->ferma();
    ASSERT_EQ(usciti.size(), 6u);
    TestDecoder decodificatore(VideoCodec::h264);
    std::size_t decodificati = 0;
    for (const auto& u : usciti) decodificati += decodificatore.decode(u.byte).size();
    EXPECT_EQ(decodificati, 6u);
}

} // namespace
} // namespace orvanto
