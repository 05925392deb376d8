#include "sender/pipeline/StadioEncoder.hpp"

#include "platform/dispatch/ManualClock.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Takes every picture and puts out one keyframe for it.
class BackendFinto final : public VideoEncoderBackend {
public:
    explicit BackendFinto(OutputHandler output) : output_(std::move(output)) {}
    int encode(std::shared_ptr<const PixelBuffer>, bool) override {
        static const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88};
        Output output;
        output.bytes = bytes;
        output.keyframe = true;
        output_(output);
        return 0;
    }
    std::optional<Failure> reconfigure(const Settings&) override { return std::nullopt; }
    void stop() override {}
    std::string encoderName() const override { return "finto"; }

private:
    OutputHandler output_;
};

class StadioEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        for (const char* v : {"ORVANTO_MAX_W", "ORVANTO_MAX_H"}) ::unsetenv(v);
        SenderConfig::gradinoAttuale = 0;
        stadio = crea();
    }
    void TearDown() override { SenderConfig::gradinoAttuale = 0; }

    std::shared_ptr<StadioEncoder> crea() {
        StadioEncoder::Dipendenze d;
        d.clock = &clock;
        d.creaEncoder = [this](std::int32_t w, std::int32_t h) {
            return VideoEncoder::create(
                w, h, clock,
                [this](const VideoEncoderBackend::Settings& settings, VideoEncoderBackend::OutputHandler output,
                       VideoEncoderBackend::Failure& failure) -> std::unique_ptr<VideoEncoderBackend> {
                    if (settings.width > massimo.first || settings.height > massimo.second) {
                        failure = {VideoEncoderBackend::Failure::Stage::open, {}, -22};
                        return nullptr;
                    }
                    creati.emplace_back(settings.width, settings.height);
                    return std::make_unique<BackendFinto>(std::move(output));
                });
        };
        d.pipelineAvviata = [this] { return pipelineAvviata.load(); };
        d.profilo = [this] {
            if (primaDelProfilo) primaDelProfilo();
            return EncoderProfile::intelTuned();
        };
        d.uscita = [this](std::span<const std::uint8_t>, bool) { ++codificati; };
        // The pump hands each frame on at once: the stage's hand-over is what is tested.
        d.creaPompa = [this](std::function<void(const SampleBuffer&)> consuma) {
            ++pompe;
            return StadioEncoder::Pompa{consuma, [this] { ++annullate; }, [] { return std::int64_t{0}; }};
        };
        d.riconfiguraCattura = [this](std::function<void()> fatto) { riconfigurazioni.push_back(std::move(fatto)); };
        d.rinuncia = [this] { ++rinunce; };
        d.registra = [](std::string_view testo) { Log::line("SenderEngine", testo); };
        return StadioEncoder::create(std::move(d));
    }

    static SampleBuffer fotogramma(std::int64_t w, std::int64_t h) {
        return SampleBuffer{std::make_shared<PixelBuffer>(static_cast<int>(w), static_cast<int>(h)), 0ns, std::nullopt};
    }
    // What the capture of a display of w × h delivers at the rung in force.
    static SampleBuffer catturato(std::int64_t w, std::int64_t h) {
        auto misura = ScreenCapture::misuraInUscita(w, h);
        return fotogramma(misura.width, misura.height);
    }
    void finisciRiconfigurazioni() {
        auto pendenti = std::exchange(riconfigurazioni, {});
        for (auto& fatto : pendenti) fatto();
    }
    std::vector<std::string> righeCon(std::string_view testo) const {
        std::vector<std::string> trovate;
        for (const auto& riga : log.lines())
            if (riga.find(testo) != std::string::npos) trovate.push_back(riga);
        return trovate;
    }

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 100s};
    std::atomic<bool> pipelineAvviata{true};
    // Runs on the capture's thread between a frame's admission and its encoder's creation.
    std::function<void()> primaDelProfilo;
    std::pair<int, int> massimo{2560, 1440};
    std::vector<std::pair<int, int>> creati;
    std::vector<std::function<void()>> riconfigurazioni;
    int codificati = 0;
    int pompe = 0;
    int annullate = 0;
    int rinunce = 0;
    std::shared_ptr<StadioEncoder> stadio;
};

TEST_F(StadioEncoderTest, UnoSchermo5KScendeLaScalaFinoAQuelloCheLEncoderAccetta) {
    std::vector<std::int64_t> gradini;
    for (int giro = 0; giro < 5 && creati.empty(); ++giro) {
        stadio->consegnaFotogramma(catturato(5120, 2880));
        if (!riconfigurazioni.empty()) {
            gradini.push_back(SenderConfig::gradinoAttuale.load());
            // Frames while the capture is reconfigured are dropped and counted.
            stadio->consegnaFotogramma(catturato(5120, 2880));
            EXPECT_EQ(stadio->prendiScartatiNonPronto(), 1);
            finisciRiconfigurazioni();
        }
    }
    EXPECT_EQ(gradini, (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_EQ(creati, (std::vector<std::pair<int, int>>{{2560, 1440}}));
    EXPECT_EQ(codificati, 1) << "the frame that made the encoder is encoded";
    EXPECT_EQ(righeCon("→ scendo al gradino ").size(), 3u);
    EXPECT_EQ(righeCon("scendo al gradino 1 (max 3840×2160) e riconfiguro la cattura").size(), 1u);
    EXPECT_EQ(righeCon("L'encoder ha rifiutato 4096×2304: ").size(), 1u);
    EXPECT_EQ(righeCon("↩️ Cattura riconfigurata — riprovo l'encoder al prossimo fotogramma").size(), 3u);
    EXPECT_EQ(righeCon("✅ Encoder pronto.").size(), 1u);
    EXPECT_EQ(rinunce, 0);

    // The next session of the process starts at the rung reached.
    creati.clear();
    auto prossimo = crea();
    prossimo->consegnaFotogramma(catturato(5120, 2880));
    EXPECT_EQ(creati, (std::vector<std::pair<int, int>>{{2560, 1440}}));
    EXPECT_TRUE(riconfigurazioni.empty());
}

TEST_F(StadioEncoderTest, UnRifiutoSullUltimoGradinoRinunciaUnaVolta) {
    SenderConfig::gradinoAttuale = 4;
    massimo = {1280, 720};
    stadio->consegnaFotogramma(catturato(1920, 1080));
    EXPECT_EQ(rinunce, 1);
    EXPECT_TRUE(stadio->encoderCreationFailed());
    EXPECT_EQ(righeCon("❌ Avvio dell'encoder non riuscito: ").size(), 1u);
    EXPECT_EQ(righeCon("   → un solo tentativo: interrompo la sessione invece di ritentare a ogni fotogramma").size(), 1u);
    // Frames before the tail has run are ignored, silently and uncounted.
    stadio->consegnaFotogramma(catturato(1920, 1080));
    EXPECT_EQ(rinunce, 1);
    EXPECT_EQ(righeCon("First frame received").size(), 1u);
    EXPECT_EQ(stadio->prendiScartatiNonPronto(), 0);
    // The tear-down clears it.
    stadio->ferma();
    EXPECT_FALSE(stadio->encoderCreationFailed());
}

TEST_F(StadioEncoderTest, DopoUnCambioDiDensitaScartaPerTreDecimiPoiRifaLEncoder) {
    stadio->consegnaFotogramma(fotogramma(1920, 1080));
    ASSERT_TRUE(stadio->encoder());
    EXPECT_TRUE(stadio->prendiEncoderSostituito());
    stadio->restartEncoderForDensityChange();
    EXPECT_FALSE(stadio->encoder());
    EXPECT_EQ(annullate, 1);
    EXPECT_EQ(righeCon("🔄 Density change runtime: restart encoder per nuovo raster (grace=300ms)").size(), 1u);
    clock.advance(100ms);
    stadio->consegnaFotogramma(fotogramma(2560, 1440));
    clock.advance(150ms);
    stadio->consegnaFotogramma(fotogramma(2560, 1440));
    EXPECT_EQ(stadio->prendiScartatiNonPronto(), 2);
    clock.advance(50ms);
    stadio->consegnaFotogramma(fotogramma(2560, 1440));
    EXPECT_EQ(creati, (std::vector<std::pair<int, int>>{{1920, 1080}, {2560, 1440}}));
    EXPECT_EQ(righeCon("First frame received: 2560x1440 — initializing encoder con profile=").size(), 1u);
    EXPECT_TRUE(stadio->prendiEncoderSostituito());
    EXPECT_EQ(pompe, 2);
}

TEST_F(StadioEncoderTest, RestartSenzaEncoderAnnullaSoloLaPompa) {
    stadio->restartEncoderForDensityChange();
    EXPECT_EQ(righeCon("(restartEncoderForDensityChange: no encoder corrente — nothing to do)").size(), 1u);
    // No grace: the next frame makes the encoder at once.
    stadio->consegnaFotogramma(fotogramma(1280, 720));
    EXPECT_EQ(creati.size(), 1u);
    EXPECT_EQ(stadio->prendiScartatiNonPronto(), 0);
}

// A tear-down while the first frame is on its way to the encoder: the
// encoder would belong to a session that ended, and feed the engine's framer.
TEST_F(StadioEncoderTest, UnFotogrammaAmmessoPrimaDellaFermataNonFaUnEncoder) {
    std::promise<void> ammesso;
    std::promise<void> fermato;
    primaDelProfilo = [&] {
        ammesso.set_value();
        fermato.get_future().wait();
    };
    std::thread cattura([&] { stadio->consegnaFotogramma(fotogramma(1920, 1080)); });
    ASSERT_EQ(ammesso.get_future().wait_for(10s), std::future_status::ready);
    pipelineAvviata = false;
    stadio->ferma(false);
    fermato.set_value();
    cattura.join();
    EXPECT_FALSE(stadio->encoder());
    EXPECT_EQ(codificati, 0);
    EXPECT_TRUE(righeCon("✅ Encoder pronto.").empty());
}

// The frame path admitted a frame just before the pipeline went down; the
// stage sees it after the tear-down ran.
TEST_F(StadioEncoderTest, ConLaPipelineFermaNessunFotogrammaFaUnEncoder) {
    pipelineAvviata = false;
    stadio->ferma(false);
    stadio->consegnaFotogramma(fotogramma(1920, 1080));
    EXPECT_FALSE(stadio->encoder());
    EXPECT_TRUE(creati.empty());
    pipelineAvviata = true;
    stadio->consegnaFotogramma(fotogramma(1920, 1080));
    EXPECT_TRUE(stadio->encoder());
}

TEST_F(StadioEncoderTest, UnCampioneSenzaImmagineNonFaNulla) {
    stadio->consegnaFotogramma(SampleBuffer{nullptr, 0ns, std::nullopt});
    EXPECT_TRUE(creati.empty());
    EXPECT_TRUE(righeCon("First frame received").empty());
}

} // namespace
} // namespace orvanto
