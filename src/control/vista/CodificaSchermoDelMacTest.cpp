#include "control/vista/CodificaSchermoDelMac.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Settings = VideoEncoderBackend::Settings;
using Failure = VideoEncoderBackend::Failure;

// What the encoder asked of its backends, and what they answer.
struct Copione {
    std::optional<Failure> guastoCreazione;
    std::optional<Failure> guastoCambio;
    int rifiuto = 0; // the status encode() answers with
    std::vector<Settings> creati;
    std::vector<Settings> cambi;
    std::vector<bool> forzati;
    std::vector<VideoEncoderBackend::OutputHandler> uscite; // one per backend made
    int fermati = 0;
};

class BackendFinto final : public VideoEncoderBackend {
  public:
    explicit BackendFinto(Copione& c) : c_(c) {}
    int encode(std::shared_ptr<const PixelBuffer>, bool forza) override {
        c_.forzati.push_back(forza);
        return c_.rifiuto;
    }
    std::optional<Failure> reconfigure(const Settings& s) override {
        c_.cambi.push_back(s);
        return c_.guastoCambio;
    }
    void stop() override { ++c_.fermati; }
    std::string encoderName() const override { return "libx264"; }

  private:
    Copione& c_;
};

std::shared_ptr<CodificaSchermoDelMac> codificatore(Copione& c, int larghezza = 1920, int altezza = 1080) {
    return CodificaSchermoDelMac::crea(larghezza, altezza, false,
                                       [&c](const Settings& s, VideoEncoderBackend::OutputHandler uscita,
                                            Failure& guasto) -> std::unique_ptr<VideoEncoderBackend> {
                                           c.creati.push_back(s);
                                           c.uscite.push_back(std::move(uscita));
                                           if (c.guastoCreazione) {
                                               guasto = *c.guastoCreazione;
                                               return nullptr;
                                           }
                                           return std::make_unique<BackendFinto>(c);
                                       });
}

// The text after the line's tag, for the lines of this encoder.
std::vector<std::string> testi(const CapturedLog& log) {
    std::vector<std::string> r;
    const std::string tag = "[CodificaSchermoDelMac] ";
    for (const auto& riga : log.lines())
        if (auto p = riga.find(tag); p != std::string::npos) r.push_back(riga.substr(p + tag.size()));
    return r;
}

struct Ricevuto {
    std::vector<std::uint8_t> byte;
    bool keyframe = false;
};

CodificaSchermoDelMac::Uscita raccogli(std::vector<Ricevuto>& dove) {
    return [&dove](std::span<const std::uint8_t> b, bool k) { dove.push_back({{b.begin(), b.end()}, k}); };
}

void emetti(const VideoEncoderBackend::OutputHandler& uscita, std::vector<std::uint8_t> byte, bool keyframe,
            int stato = 0) {
    VideoEncoderBackend::Output o;
    o.status = stato;
    if (stato == 0) o.bytes = byte;
    o.keyframe = keyframe;
    uscita(o);
}

TEST(CodificaSchermoDelMac, SettingsFollowTheRateAndTheKeyframeInterval) {
    struct Caso {
        std::int64_t banda;
        int fotogrammi;
        double intervallo;
        std::int64_t bytePerSecondo;
        int fps;
        int gop;
    };
    for (const auto& k : {Caso{8'000'000, 30, 2.0, 1'500'000, 30, 60}, Caso{1'000'001, 30, 2.0, 187'500, 30, 60},
                          Caso{8'000'000, 0, 2.0, 1'500'000, 1, 2}, Caso{8'000'000, 60, 1.6, 1'500'000, 60, 96},
                          Caso{8'000'000, 30, 0.01, 1'500'000, 30, 1}}) {
        SCOPED_TRACE(testing::Message() << k.banda << " b/s, " << k.fotogrammi << " f/s, " << k.intervallo << " s");
        Copione c;
        auto cod = codificatore(c);
        cod->prepara(k.banda, k.fotogrammi, k.intervallo, {});
        ASSERT_EQ(c.creati.size(), 1u);
        const auto& s = c.creati[0];
        EXPECT_EQ(s.codec, VideoCodec::h264);
        EXPECT_EQ(s.width, 1920);
        EXPECT_EQ(s.height, 1080);
        EXPECT_EQ(s.bitrate, k.banda);
        EXPECT_EQ(s.maxBitrate, 8 * k.bytePerSecondo);
        EXPECT_EQ(s.fps, k.fps);
        EXPECT_EQ(s.gop, k.gop);
    }
}

TEST(CodificaSchermoDelMac, ABackendFailureBecomesTheErrorOfItsStage) {
    using E = CodificaSchermoDelMac::Errore;
    struct Caso {
        Failure guasto;
        E atteso;
    };
    for (const auto& k : {Caso{{Failure::Stage::create, "", -38}, E{E::Creazione{-38}}},
                          Caso{{Failure::Stage::configure, "maxrate", -22}, E{E::Impostazione{"maxrate", -22}}},
                          Caso{{Failure::Stage::open, "", -5}, E{E::Preparazione{-5}}}}) {
        SCOPED_TRACE(k.atteso.descrizione());
        Copione c;
        c.guastoCreazione = k.guasto;
        auto cod = codificatore(c);
        CapturedLog log;
        try {
            cod->prepara(8'000'000, 30, 2.0, {});
            ADD_FAILURE() << "prepared";
        } catch (const E& e) {
            EXPECT_EQ(e, k.atteso);
        }
        // Nothing prepared: encoding asks nothing of a backend, stopping says nothing.
        cod->codifica(std::make_shared<PixelBuffer>(16, 16), true);
        cod->ferma();
        EXPECT_TRUE(c.forzati.empty());
        EXPECT_TRUE(testi(log).empty());
    }
}

TEST(CodificaSchermoDelMac, ReadyLineNamesSizeCodecRateAndInterval) {
    struct Caso {
        int fotogrammi;
        double intervallo;
        std::string atteso;
    };
    for (const auto& k :
         {Caso{30, 2.0, "pronto: 1920×1080 H.264 High · 8000 kbit/s · 30 f/s · keyframe almeno ogni 2.0 s"},
          Caso{0, 1.6, "pronto: 1920×1080 H.264 High · 8000 kbit/s · 0 f/s · keyframe almeno ogni 1.6 s"}}) {
        Copione c;
        auto cod = codificatore(c);
        CapturedLog log;
        cod->prepara(8'000'999, k.fotogrammi, k.intervallo, {});
        EXPECT_EQ(testi(log), std::vector<std::string>{k.atteso});
    }
}

TEST(CodificaSchermoDelMac, AKeyframeRequestForcesTheNextPictureOnly) {
    Copione c;
    auto cod = codificatore(c);
    auto immagine = std::make_shared<PixelBuffer>(16, 16);
    cod->chiediKeyframe(); // kept for the session to come
    cod->codifica(immagine, false);
    cod->prepara(8'000'000, 30, 2.0, {});
    cod->codifica(immagine, false);
    cod->codifica(immagine, false);
    cod->chiediKeyframe();
    cod->chiediKeyframe();
    cod->codifica(immagine, false);
    cod->codifica(immagine, true);
    cod->codifica(immagine, false);
    EXPECT_EQ(c.forzati, (std::vector<bool>{true, false, true, true, false}));
}

TEST(CodificaSchermoDelMac, ARefusedForcedPictureForcesTheNextOneAndRefusalsAreLoggedSparingly) {
    Copione c;
    auto cod = codificatore(c);
    cod->prepara(8'000'000, 30, 2.0, {});
    auto immagine = std::make_shared<PixelBuffer>(16, 16);
    CapturedLog log;
    c.rifiuto = -12;
    cod->codifica(immagine, true);
    c.rifiuto = 0;
    cod->codifica(immagine, false);
    cod->codifica(immagine, false);
    EXPECT_EQ(c.forzati, (std::vector<bool>{true, true, false}));

    c.rifiuto = -12;
    for (int i = 2; i <= 201; ++i) cod->codifica(immagine, false);
    EXPECT_EQ(testi(log), (std::vector<std::string>{"libx264 ha rifiutato un fotogramma (stato -12); finora 1",
                                                    "libx264 ha rifiutato un fotogramma (stato -12); finora 100",
                                                    "libx264 ha rifiutato un fotogramma (stato -12); finora 200"}));
}

TEST(CodificaSchermoDelMac, ARateChangeKeepsTheOtherSettingsAndARefusalIsLogged) {
    Copione c;
    auto cod = codificatore(c);
    cod->cambiaBanda(2'000'000); // no session yet: nothing asked
    EXPECT_TRUE(c.cambi.empty());
    cod->prepara(8'000'000, 30, 2.0, {});
    CapturedLog log;
    cod->cambiaBanda(2'000'000);
    c.guastoCambio = Failure{Failure::Stage::configure, "b", -22};
    cod->cambiaBanda(1'000'001);
    ASSERT_EQ(c.cambi.size(), 2u);
    auto atteso = c.creati[0];
    atteso.bitrate = 2'000'000;
    atteso.maxBitrate = 3'000'000;
    EXPECT_EQ(c.cambi[0].bitrate, atteso.bitrate);
    EXPECT_EQ(c.cambi[0].maxBitrate, atteso.maxBitrate);
    EXPECT_EQ(c.cambi[0].fps, atteso.fps);
    EXPECT_EQ(c.cambi[0].gop, atteso.gop);
    EXPECT_EQ(c.cambi[0].width, atteso.width);
    EXPECT_EQ(c.cambi[1].maxBitrate, 8 * 187'500);
    EXPECT_EQ(testi(log), std::vector<std::string>{"banda non cambiata (impostazione b, stato -22)"});
}

TEST(CodificaSchermoDelMac, OutputsReachTheHandlerAndAreCountedOnceAtTheStop) {
    Copione c;
    auto cod = codificatore(c);
    std::vector<Ricevuto> ricevuti;
    cod->prepara(8'000'000, 30, 2.0, raccogli(ricevuti));
    const std::vector<std::uint8_t> idr(1500, 0x65), p(700, 0x41);
    emetti(c.uscite[0], idr, true);
    emetti(c.uscite[0], p, false);
    emetti(c.uscite[0], {}, false, VideoEncoderBackend::damagedOutput);
    emetti(c.uscite[0], {}, false);
    ASSERT_EQ(ricevuti.size(), 2u);
    EXPECT_EQ(ricevuti[0].byte, idr);
    EXPECT_TRUE(ricevuti[0].keyframe);
    EXPECT_EQ(ricevuti[1].byte, p);
    EXPECT_FALSE(ricevuti[1].keyframe);

    CapturedLog log;
    cod->ferma();
    emetti(c.uscite[0], p, false); // late, after the stop
    cod->ferma();
    EXPECT_EQ(ricevuti.size(), 2u);
    EXPECT_EQ(c.fermati, 1);
    EXPECT_EQ(testi(log), std::vector<std::string>{"fermo: 2 fotogrammi, 1 keyframe, 2 KB"});
}

TEST(CodificaSchermoDelMac, PreparingAgainStopsTheOldSessionAndDropsItsOutputs) {
    Copione c;
    auto cod = codificatore(c);
    std::vector<Ricevuto> primi, secondi;
    cod->prepara(8'000'000, 30, 2.0, raccogli(primi));
    cod->prepara(4'000'000, 30, 2.0, raccogli(secondi));
    EXPECT_EQ(c.fermati, 1);
    emetti(c.uscite[0], {0, 0, 0, 1, 0x41}, false);
    emetti(c.uscite[1], {0, 0, 0, 1, 0x65}, true);
    EXPECT_TRUE(primi.empty());
    ASSERT_EQ(secondi.size(), 1u);
    EXPECT_TRUE(secondi[0].keyframe);
}

TEST(CodificaSchermoDelMac, TheOutputMayCallBackIntoTheEncoder) {
    Copione c;
    auto cod = codificatore(c);
    int volte = 0;
    cod->prepara(8'000'000, 30, 2.0, [&](std::span<const std::uint8_t>, bool) {
        ++volte;
        cod->chiediKeyframe();
        cod->cambiaBanda(2'000'000);
        cod->ferma();
    });
    emetti(c.uscite[0], {0, 0, 0, 1, 0x65}, true);
    EXPECT_EQ(volte, 1);
    EXPECT_EQ(c.fermati, 1);
}

} // namespace
} // namespace orvanto
