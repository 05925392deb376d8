#include "sender/pipeline/VideoEncoder.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/video/TestDecoder.hpp"
#include "platform/video/VideoEncoderSession.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orvanto {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

struct Encoded {
    Bytes bytes;
    bool keyframe;
};

class VideoEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        ::unsetenv("ORVANTO_CODEC");
        SenderConfig::codecDiSessione = std::nullopt;
    }

    static EncoderProfile profile(std::string label, std::int64_t bitrate = 8'000'000,
                                  std::int64_t maxBitrate = 12'000'000, std::int64_t gop = 1000) {
        return {bitrate, maxBitrate, 30, gop, std::move(label)};
    }

    VideoEncoder::EncodedHandler recorder() {
        return [this](std::span<const std::uint8_t> bytes, bool keyframe) {
            encoded.push_back({Bytes(bytes.begin(), bytes.end()), keyframe});
        };
    }

    static SampleBuffer sample(int width, int height, int frame) {
        return {TestDecoder::pattern(width, height, frame), std::chrono::milliseconds(33 * frame),
                std::chrono::milliseconds(33)};
    }

    static std::vector<std::string> linesWith(const CapturedLog& log, std::string_view text) {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.find(text) != std::string::npos) found.push_back(line.substr(line.find("] [") + 2));
        }
        return found;
    }

    std::vector<Encoded> encoded;
};

// --- The real encoders -------------------------------------------------------

struct CodecCase {
    const char* name;
    const char* environment;
    VideoCodec codec;
    int width, height;
    std::vector<int> parameterSets;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class RealCodecs : public VideoEncoderTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(RealCodecs, TwoRequestsGiveOneKeyframeThatStartsWithParameterSetsAndDecodesAlone) {
    const CodecCase& c = GetParam();
    ::setenv("ORVANTO_CODEC", c.environment, 1);
    auto encoder = VideoEncoder::create(c.width, c.height);
    encoder->createSession(profile("test"), recorder());

    for (int frame = 0; frame < 6; ++frame) {
        if (frame == 3) {
            encoder->requestKeyframe();
            encoder->requestKeyframe();
        }
        encoder->encode(sample(c.width, c.height, frame));
    }
    ASSERT_EQ(encoded.size(), 6u);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(encoded[i].keyframe, i == 0 || i == 3);
        auto units = TestDecoder::nalUnits(c.codec, encoded[i].bytes);
        ASSERT_FALSE(units.empty());
        EXPECT_EQ(units.front().offset, 4u);
        for (const auto& unit : units) EXPECT_EQ(unit.startCodeSize, 4u) << "unit at " << unit.offset;
    }
    auto units = TestDecoder::nalUnits(c.codec, encoded[3].bytes);
    ASSERT_GE(units.size(), c.parameterSets.size());
    for (std::size_t i = 0; i < c.parameterSets.size(); ++i) EXPECT_EQ(units[i].type, c.parameterSets[i]);

    TestDecoder fresh(c.codec);
    auto pictures = fresh.decode(encoded[3].bytes);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].width, c.width);
    EXPECT_EQ(pictures[0].height, c.height);

    EXPECT_EQ(encoder->totalEncoded(), 6);
    EXPECT_EQ(encoder->keyframes(), 2);
    EXPECT_EQ(encoder->prelevaUsciti(), 6);
    EXPECT_EQ(encoder->prelevaUsciti(), 0);
    EXPECT_EQ(encoder->rifiutiNuovi(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Both, RealCodecs,
    ::testing::Values(CodecCase{"H264", "h264", VideoCodec::h264, 640, 360, {7, 8}},
                      // HEVC is slow in software: a small picture is enough.
                      CodecCase{"HEVC", "HEVC", VideoCodec::hevc, 256, 144, {32, 33, 34}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoEncoderTest, OddCapturesDecodeAtTheEvenSizeBelowAndMatchTheirPictures) {
    auto encoder = VideoEncoder::create(321, 181);
    encoder->createSession(profile("test"), recorder());
    for (int frame = 0; frame < 10; ++frame) encoder->encode(sample(321, 181, frame));
    encoder->stop();

    ASSERT_EQ(encoded.size(), 10u);
    TestDecoder decoder(VideoCodec::h264);
    for (int frame = 0; frame < 10; ++frame) {
        auto pictures = decoder.decode(encoded[std::size_t(frame)].bytes);
        ASSERT_EQ(pictures.size(), 1u) << frame;
        EXPECT_EQ(pictures[0].width, 320);
        EXPECT_EQ(pictures[0].height, 180);
        EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(321, 181, frame), pictures[0]), 35.0) << frame;
    }
}

TEST_F(VideoEncoderTest, SessionLifeIsLogged) {
    CapturedLog log;
    auto encoder = VideoEncoder::create(320, 240);
    encoder->createSession(profile("intel-tuned", 60'000'000, 90'000'000, 60), recorder());
    encoder->encode(sample(320, 240, 0));
    encoder->encode(sample(320, 240, 1));
    encoder->stop();
    encoder->encode(sample(320, 240, 2));
    encoder->stop();

    EXPECT_THAT(linesWith(log, "Encoder ready"),
                ElementsAre("[VideoEncoder] ✅ Encoder ready · 320x240 · H.264 High + CABAC · profile=intel-tuned · "
                            "60 Mbps @ 30 fps · GOP=60"));
    auto stopped = linesWith(log, "Encoder stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_THAT(stopped[0], HasSubstr("Encoder stopped (totale frame=2, keyframe=1, byte=" +
                                      std::to_string(encoder->totalBytes()) + ")"));
    EXPECT_EQ(encoded.size(), 2u);
    // A frame after stop is dropped without a trace.
    EXPECT_EQ(encoder->rifiutiNuovi(), 0);
}

TEST_F(VideoEncoderTest, RefusedSettingFailsTheSessionWithItsName) {
    auto encoder = VideoEncoder::create(320, 240);
    auto wrong = profile("wrong", 8'000'000, -1);
    try {
        encoder->createSession(wrong, recorder());
        FAIL() << "no error";
    } catch (const VideoEncoderError& error) {
        EXPECT_EQ(error.kind(), VideoEncoderError::Case::sessionConfigurationFailed);
        EXPECT_EQ(error.propertyName(), "maxrate");
        EXPECT_EQ(error.description(), "av_opt_set fallita per maxrate (status=" + std::to_string(error.status()) + ")");
    }
    EXPECT_EQ(encoder->currentProfile(), wrong);
    encoder->encode(sample(320, 240, 0));
    EXPECT_TRUE(encoded.empty());
}

TEST_F(VideoEncoderTest, ProfileChanges) {
    CapturedLog log;
    auto encoder = VideoEncoder::create(320, 240);
    EXPECT_EQ(encoder->currentProfile().label, "high-bandwidth");
    encoder->applyProfile(profile("before-session"));
    EXPECT_EQ(encoder->currentProfile().label, "before-session");
    EXPECT_TRUE(log.lines().empty());

    encoder->createSession(profile("first"), recorder());
    encoder->applyProfile(profile("second", 2'000'000, 3'000'000));
    EXPECT_EQ(encoder->currentProfile(), profile("second", 2'000'000, 3'000'000));
    encoder->applyProfile(profile("broken", -1));
    EXPECT_EQ(encoder->currentProfile().label, "second");

    EXPECT_THAT(linesWith(log, "Encoder profile cambiato"),
                ElementsAre("[VideoEncoder] 🔄 Encoder profile cambiato: first → second · 2 Mbps @ 30 fps · GOP=1000"));
    auto failed = linesWith(log, "applyProfile fallito");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_THAT(failed[0], HasSubstr("❌ applyProfile fallito (av_opt_set fallita per b (status="));
    EXPECT_THAT(failed[0], HasSubstr(")) — encoder mantiene profilo second"));

    // The session runs on after the failed change.
    encoder->encode(sample(320, 240, 0));
    EXPECT_EQ(encoded.size(), 1u);
}

TEST_F(VideoEncoderTest, StopFromInsideTheOutputHandlerReturnsAndLeavesNothingRunning) {
    auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
    };
    // A first encoder starts what the process keeps for good (the VAAPI
    // probe, a sanitizer's own thread); the count is of the second one's.
    {
        auto first = VideoEncoder::create(320, 240);
        first->createSession(profile("warm-up"), [](std::span<const std::uint8_t>, bool) {});
        first->encode(sample(320, 240, 0));
        first->stop();
    }
    const auto before = threads();
    CapturedLog log;
    auto encoder = VideoEncoder::create(320, 240);
    bool stopReturned = false;
    encoder->createSession(profile("test"), [&](std::span<const std::uint8_t> bytes, bool keyframe) {
        encoded.push_back({Bytes(bytes.begin(), bytes.end()), keyframe});
        if (encoded.size() == 3) {
            encoder->stop();
            stopReturned = true;
        }
    });
    for (int frame = 0; frame < 8; ++frame) encoder->encode(sample(320, 240, frame));
    EXPECT_TRUE(stopReturned);
    EXPECT_EQ(encoded.size(), 3u);
    EXPECT_EQ(linesWith(log, "Encoder stopped").size(), 1u);
    EXPECT_EQ(encoder->rifiutiNuovi(), 0) << "frames after the stop are dropped without a trace";
    // The encoder's own threads (libx264's slices) ended with the session.
    EXPECT_EQ(threads(), before);
}

// --- Falling back from VAAPI, through a session seam --------------------------

// Stands in for a VAAPI session: software underneath, so that its output is
// real, and failing at picture `failAt`, at its submission or at its output.
class FailingHardware final : public VideoEncoderSession {
public:
    enum class Where { send, receive };
    FailingHardware(std::unique_ptr<VideoEncoderSession> real, int failAt, Where where)
        : real_(std::move(real)), failAt_(failAt), where_(where) {}

    int send(const std::shared_ptr<const PixelBuffer>& picture, bool forceKeyframe) override {
        const int n = sent_++;
        if (where_ == Where::send && n == failAt_) return AVERROR(EIO);
        return real_->send(picture, forceKeyframe);
    }
    int receive(std::vector<std::uint8_t>& annexB, bool& keyframe, std::uint32_t& fotogramma) override {
        if (where_ == Where::receive && sent_ == failAt_ + 1) return AVERROR(EIO);
        return real_->receive(annexB, keyframe, fotogramma);
    }
    void drain() override { real_->drain(); }
    bool ratesInPlace() const override { return real_->ratesInPlace(); }
    std::optional<Failure> setRates(const Settings& settings) override { return real_->setRates(settings); }
    bool hardware() const override { return true; }
    std::string name() const override { return "h264_vaapi"; }

private:
    std::unique_ptr<VideoEncoderSession> real_;
    int sent_ = 0;
    const int failAt_;
    const Where where_;
};

class FallBackTest : public VideoEncoderTest {
protected:
    void TearDown() override { ::unsetenv("ORVANTO_ACCELERAZIONE_VIDEO"); }

    // `failAt` below 0: the hardware session cannot be made at all.
    std::shared_ptr<VideoEncoder> make(int failAt, FailingHardware::Where where = FailingHardware::Where::send) {
        return VideoEncoder::create(
            width, height, Clock::steady(),
            [=, this](const VideoEncoderBackend::Settings& settings, VideoEncoderBackend::OutputHandler output,
                      VideoEncoderBackend::Failure& failure) {
                return VideoEncoderBackend::createWith(
                    [=, this](bool hardware, const VideoEncoderBackend::Settings& s,
                              VideoEncoderBackend::Failure& f) -> std::unique_ptr<VideoEncoderSession> {
                        ++(hardware ? hardwareOpened : softwareOpened);
                        if (hardware && failAt < 0) {
                            f = {VideoEncoderBackend::Failure::Stage::create, {}, AVERROR(ENODEV)};
                            return nullptr;
                        }
                        auto real = VideoEncoderSession::open(false, s, f);
                        if (!hardware || !real) return real;
                        return std::make_unique<FailingHardware>(std::move(real), failAt, where);
                    },
                    settings, std::move(output), failure);
            });
    }

    void encodeFrames(VideoEncoder& encoder, int count) {
        for (int frame = 0; frame < count; ++frame) encoder.encode(sample(width, height, frame));
    }

    static constexpr int width = 320, height = 240;
    int hardwareOpened = 0, softwareOpened = 0;
};

TEST_F(FallBackTest, AFailureAtAnyPictureGoesOnInSoftwareFromAKeyframeAndLosesNoPicture) {
    const struct {
        const char* name;
        FailingHardware::Where where;
    } cases[] = {{"submission", FailingHardware::Where::send}, {"output", FailingHardware::Where::receive}};
    constexpr int n = 5, frames = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoded.clear();
        hardwareOpened = softwareOpened = 0;
        CapturedLog log;
        auto encoder = make(n, c.where);
        encoder->createSession(profile("test"), recorder());
        encodeFrames(*encoder, frames);

        EXPECT_EQ(linesWith(log, "VAAPI non riuscito").size(), 1u);
        EXPECT_EQ(hardwareOpened, 1);
        EXPECT_EQ(softwareOpened, 1);
        ASSERT_EQ(encoded.size(), std::size_t(frames));
        EXPECT_TRUE(encoded[n].keyframe);
        EXPECT_EQ(encoder->rifiutiNuovi(), 0);

        // One decoder fed the whole stream, as a receiver would be.
        TestDecoder decoder(VideoCodec::h264);
        std::vector<TestDecoder::Picture> pictures;
        for (const auto& unit : encoded) {
            auto decoded = decoder.decode(unit.bytes);
            pictures.insert(pictures.end(), decoded.begin(), decoded.end());
        }
        ASSERT_EQ(pictures.size(), std::size_t(frames));
        for (int frame = n; frame < frames; ++frame)
            EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(width, height, frame), pictures[std::size_t(frame)]),
                      35.0)
                << "picture " << frame;
    }
}

TEST_F(FallBackTest, TheSettingChoosesWhetherVaapiIsTriedAndWhetherItMayFail) {
    // "hardware": a failure refuses the picture and nothing falls back.
    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "hardware", 1);
    auto encoder = make(2);
    encoder->createSession(profile("test"), recorder());
    encodeFrames(*encoder, 4);
    EXPECT_EQ(encoded.size(), 3u);
    EXPECT_EQ(encoder->rifiutiNuovi(), 1);
    EXPECT_EQ(softwareOpened, 0);

    // "hardware" without VAAPI: no session at all.
    encoder = make(-1);
    EXPECT_THROW(encoder->createSession(profile("test"), recorder()), VideoEncoderError);
    EXPECT_EQ(softwareOpened, 0);

    // "software": VAAPI is never asked.
    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "software", 1);
    hardwareOpened = 0;
    encoder = make(0);
    encoder->createSession(profile("test"), recorder());
    encodeFrames(*encoder, 2);
    EXPECT_EQ(hardwareOpened, 0);
    EXPECT_EQ(softwareOpened, 1);

    // "auto" without VAAPI: software from the start.
    ::unsetenv("ORVANTO_ACCELERAZIONE_VIDEO");
    hardwareOpened = softwareOpened = 0;
    encoded.clear();
    encoder = make(-1);
    encoder->createSession(profile("test"), recorder());
    encodeFrames(*encoder, 2);
    EXPECT_EQ(hardwareOpened, 1);
    EXPECT_EQ(softwareOpened, 1);
    EXPECT_EQ(encoded.size(), 2u);
}

// --- A scripted backend, for what the real encoders never do on demand ------

struct Script {
    std::vector<bool> forced;            // one entry per submitted picture
    int refuseWith = 0;                  // status of every submission
    std::vector<int> outputStatuses;     // outputs per submission, in turn
    std::size_t outputBytes = 1000;
    VideoEncoderBackend::OutputHandler output;
    std::optional<VideoEncoderBackend::Failure> failCreation;
};

class ScriptedBackend final : public VideoEncoderBackend {
public:
    explicit ScriptedBackend(Script& script) : script_(script) {}
    int encode(std::shared_ptr<const PixelBuffer>, bool forceKeyframe) override {
        script_.forced.push_back(forceKeyframe);
        if (script_.refuseWith != 0) return script_.refuseWith;
        Bytes bytes(script_.outputBytes, 0x11);
        bytes[0] = bytes[1] = bytes[2] = 0;
        bytes[3] = 1;
        int status = script_.outputStatuses.empty() ? 0 : script_.outputStatuses.front();
        if (!script_.outputStatuses.empty()) script_.outputStatuses.erase(script_.outputStatuses.begin());
        Output output;
        output.status = status;
        if (status == 0) output.bytes = bytes;
        output.keyframe = forceKeyframe;
        script_.output(output);
        return 0;
    }
    std::optional<Failure> reconfigure(const Settings&) override { return std::nullopt; }
    void stop() override {}
    std::string encoderName() const override { return "scripted"; }

private:
    Script& script_;
};

class ScriptedEncoderTest : public VideoEncoderTest {
protected:
    std::shared_ptr<VideoEncoder> make() {
        auto encoder = VideoEncoder::create(64, 64, clock, [this](const VideoEncoderBackend::Settings&,
                                                                  VideoEncoderBackend::OutputHandler output,
                                                                  VideoEncoderBackend::Failure& failure)
                                                                  -> std::unique_ptr<VideoEncoderBackend> {
            script.output = std::move(output);
            if (script.failCreation) {
                failure = *script.failCreation;
                return nullptr;
            }
            return std::make_unique<ScriptedBackend>(script);
        });
        return encoder;
    }

    SampleBuffer picture(std::chrono::milliseconds pts) {
        return {std::make_shared<PixelBuffer>(64, 64), pts, std::chrono::milliseconds(33)};
    }

    ManualClock clock;
    Script script;
};

TEST_F(ScriptedEncoderTest, BackendFailuresBecomeTheirErrors) {
    using Stage = VideoEncoderBackend::Failure::Stage;
    struct Case {
        VideoEncoderBackend::Failure failure;
        VideoEncoderError::Case kind;
        std::string description;
    };
    const Case cases[] = {
        {{Stage::create, {}, -12}, VideoEncoderError::Case::sessionCreationFailed,
         "avcodec_alloc_context3 fallita (status=-12)"},
        {{Stage::configure, "profile", -22}, VideoEncoderError::Case::sessionConfigurationFailed,
         "av_opt_set fallita per profile (status=-22)"},
        {{Stage::open, {}, -1094995529}, VideoEncoderError::Case::sessionPrepareFailed,
         "avcodec_open2 fallita (status=-1094995529)"},
    };
    for (const Case& c : cases) {
        script.failCreation = c.failure;
        auto encoder = make();
        try {
            encoder->createSession(profile("p"), recorder());
            ADD_FAILURE() << "no error";
        } catch (const VideoEncoderError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.status(), c.failure.status);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

TEST_F(ScriptedEncoderTest, RefusalsAreCountedAndLoggedAtTheFirstAndEveryHundredth) {
    CapturedLog log;
    auto encoder = make();
    encoder->createSession(profile("p"), recorder());
    script.refuseWith = -22;
    encoder->requestKeyframe();
    for (int frame = 0; frame < 201; ++frame) encoder->encode(picture(std::chrono::milliseconds(frame)));

    auto logged = linesWith(log, "rifiutato");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "[VideoEncoder] ⚠️ libavcodec ha rifiutato il fotogramma sul momento (stato=-22) — "
                         "rifiuti finora: 1");
    EXPECT_THAT(logged[1], HasSubstr("rifiuti finora: 101"));
    EXPECT_THAT(logged[2], HasSubstr("rifiuti finora: 201"));
    // The request went with the refused picture and is not repeated.
    ASSERT_EQ(script.forced.size(), 201u);
    EXPECT_TRUE(script.forced[0]);
    EXPECT_EQ(std::count(script.forced.begin(), script.forced.end(), true), 1);
    EXPECT_EQ(encoder->rifiutiNuovi(), 201);
    EXPECT_EQ(encoder->rifiutiNuovi(), 0);
    EXPECT_TRUE(encoded.empty());
}

TEST_F(ScriptedEncoderTest, RefusalsAndFailedOutputsAddUp) {
    auto encoder = make();
    encoder->createSession(profile("p"), recorder());
    script.refuseWith = -22;
    for (int frame = 0; frame < 3; ++frame) encoder->encode(picture(std::chrono::milliseconds(frame)));
    script.refuseWith = 0;
    script.outputStatuses = {-5, -5, 0};
    for (int frame = 3; frame < 6; ++frame) encoder->encode(picture(std::chrono::milliseconds(frame)));

    EXPECT_EQ(encoder->rifiutiNuovi(), 5);
    EXPECT_EQ(encoder->rifiutiNuovi(), 0);
    EXPECT_EQ(encoder->prelevaUsciti(), 1);
    EXPECT_EQ(encoded.size(), 1u);
}

TEST_F(ScriptedEncoderTest, DamagedOutputIsDroppedAndTheNextFrameIsAKeyframe) {
    CapturedLog log;
    auto encoder = make();
    encoder->createSession(profile("p"), recorder());
    script.outputStatuses = {0, VideoEncoderBackend::damagedOutput, 0, 0};
    for (int frame = 0; frame < 4; ++frame) encoder->encode(picture(std::chrono::milliseconds(frame)));

    EXPECT_THAT(script.forced, ElementsAre(false, false, true, false));
    ASSERT_EQ(encoded.size(), 3u);
    EXPECT_TRUE(encoded[1].keyframe);
    EXPECT_EQ(encoder->totalEncoded(), 3);
    EXPECT_EQ(encoder->rifiutiNuovi(), 1);
    EXPECT_EQ(linesWith(log, "non in forma Annex-B").size(), 1u);
}

TEST_F(ScriptedEncoderTest, SampleWithoutPictureNeverReachesTheEncoder) {
    auto encoder = make();
    encoder->createSession(profile("p"), recorder());
    encoder->encode(SampleBuffer{nullptr, std::chrono::milliseconds(0), std::nullopt});
    EXPECT_TRUE(script.forced.empty());
    EXPECT_TRUE(encoded.empty());
}

TEST_F(ScriptedEncoderTest, TimingLineNeedsMoreThanTenIntervals) {
    CapturedLog log;
    auto encoder = make();
    encoder->createSession(profile("p"), recorder());
    for (int frame = 0; frame < 10; ++frame) encoder->encode(picture(std::chrono::milliseconds(20 * frame)));
    clock.advance(std::chrono::seconds(6));
    encoder->encode(picture(std::chrono::milliseconds(200)));  // the 10th interval
    EXPECT_TRUE(linesWith(log, "orari").empty());

    encoder->encode(SampleBuffer{});
    encoder->encode(picture(std::chrono::milliseconds(200)));  // 0 ms: a standstill
    auto lines = linesWith(log, "orari");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[VideoEncoder]    ⏱ orari: mediano 20.0 ms · minimo 0.0 ms · 1 fermi · consegnati a "
                        "libavcodec 12 in questa finestra · ⚠️ da inizio sessione: rifiutati subito 0 · falliti in "
                        "codifica 0 · senza immagine 1");

    // A new window: counters start again.
    for (int frame = 11; frame < 23; ++frame) encoder->encode(picture(std::chrono::milliseconds(20 * frame)));
    clock.advance(std::chrono::seconds(5));
    encoder->encode(picture(std::chrono::milliseconds(20 * 23)));
    lines = linesWith(log, "orari");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[VideoEncoder]    ⏱ orari: mediano 20.0 ms · minimo 20.0 ms · 0 fermi · consegnati a "
                        "libavcodec 13 in questa finestra");
}

TEST_F(ScriptedEncoderTest, OutputLineComesEveryFiveSecondsAndEverySecondAboveTheCeiling) {
    CapturedLog log;
    RiepilogoSessione::condiviso().azzera();
    auto encoder = make();
    // Ceiling 9000 kbit/s.
    encoder->createSession(profile("p", 6'000'000, 9'000'000), recorder());
    script.outputBytes = 25'000;  // 30 a second: 6000 kbit/s
    auto second = [&](int n) {
        for (int frame = 0; frame < 30; ++frame) {
            clock.advance(std::chrono::milliseconds(33));
            encoder->encode(picture(std::chrono::milliseconds(33 * (30 * n + frame))));
        }
        clock.advance(std::chrono::milliseconds(10));
    };
    for (int n = 0; n < 5; ++n) second(n);
    encoder->encode(picture(std::chrono::milliseconds(5000)));
    auto lines = linesWith(log, "🎞");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[VideoEncoder] 🎞  encode: 30."));
    EXPECT_THAT(lines[0], HasSubstr("/9000 kbps · totale=151 frame, 0 keyframes, 3686 KB"));
    EXPECT_TRUE(RiepilogoSessione::condiviso().istantanea().avvisi.empty());

    script.outputBytes = 50'000;  // 12000 kbit/s
    for (int n = 5; n < 10; ++n) second(n);
    encoder->encode(picture(std::chrono::milliseconds(10'000)));
    lines = linesWith(log, "🎞");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr(" kbps ⚠️ OLTRE IL TETTO KZ-7001 · totale="));
    auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
    ASSERT_EQ(avvisi.count("KZ-7001"), 1u);
    EXPECT_THAT(avvisi.at("KZ-7001").ultimoDettaglio.value_or(""), HasSubstr(" Mbps su un tetto di 9.0"));

    // Above the ceiling the line comes every second.
    second(10);
    encoder->encode(picture(std::chrono::milliseconds(11'000)));
    EXPECT_EQ(linesWith(log, "🎞").size(), 3u);
}

} // namespace
} // namespace orvanto
