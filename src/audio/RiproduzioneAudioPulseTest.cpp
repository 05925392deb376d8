#include "audio/RiproduzioneAudio.hpp"

#include "platform/audio/SystemAudioTap.hpp"
#include "support/MittenteAudio.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace audioDiProva;

// The player on a real sound server: the tone a sender seals comes out of
// the default sink, and follows it when the default changes.
class RiproduzioneAudioPulseTest : public testing::Test {
protected:
    void SetUp() override {
        if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
        suono = SystemAudioTap::pulse(daemon.server());
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (!suono->pronto() && std::chrono::steady_clock::now() < fine) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(suono->pronto());
    }
    void TearDown() override {
        fermo = true;
        if (invio.joinable()) invio.join();
    }

    // Sends the tone until the test ends.
    void suona(std::uint16_t porta) {
        invio = std::thread([this, porta] {
            std::uint64_t contatore = 0;
            while (!fermo)
                mittente.suonaATempo(porta, 20, [&](int) { return std::optional(contatore++); });
        });
    }

    // The left channel of a sink's monitor, from its first sound on.
    class Ascolto {
    public:
        Ascolto(SystemAudioTap& suono, const std::string& sink) {
            EXPECT_EQ(suono.apriRegistrazione(sink + ".monitor", 48'000,
                                              [this](const BloccoIO& b) {
                                                  if (b.buffer < 1 || !b.buffers[0].dati) return;
                                                  std::lock_guard lock(mutex_);
                                                  for (std::size_t i = 0; i < b.buffers[0].byte / (2 * sizeof(float));
                                                       ++i) {
                                                      const float v = b.buffers[0].dati[2 * i];
                                                      if (!campioni_.empty() || std::abs(v) > 1e-3f)
                                                          campioni_.push_back(v);
                                                  }
                                                  cambiato_.notify_all();
                                              },
                                              registrazione_),
                      0)
                << "no recording of " << sink;
            if (registrazione_) {
                EXPECT_EQ(registrazione_->accendi(), 0);
            }
        }
        ~Ascolto() { registrazione_.reset(); }

        // Waits until `vale` holds for the samples so far; a copy of them, or none.
        std::optional<std::vector<float>> aspetta(const std::function<bool(const std::vector<float>&)>& vale,
                                                  std::chrono::seconds limite = 10s) {
            std::unique_lock lock(mutex_);
            if (!cambiato_.wait_for(lock, limite, [&] { return vale(campioni_); })) return std::nullopt;
            return campioni_;
        }
        std::optional<std::vector<float>> almeno(std::size_t quanti) {
            return aspetta([quanti](const std::vector<float>& c) { return c.size() >= quanti; });
        }

    private:
        std::mutex mutex_;
        std::condition_variable cambiato_;
        std::vector<float> campioni_;
        std::unique_ptr<FlussoRegistrazione> registrazione_;
    };

    // A second and a half of the monitor of `sink`, `dopo` frames past the first
    // sound (the stream's start): the tone, `dB` from the level it was sent at.
    void sentiIlTono(const std::string& sink, const RiproduzioneAudio& player, double dB = 0,
                     std::ptrdiff_t dopo = 12'000) {
        constexpr std::ptrdiff_t ascoltati = 72'000;
        Ascolto ascolto(*suono, sink);
        const auto campioni = ascolto.almeno(static_cast<std::size_t>(dopo + ascoltati));
        ASSERT_TRUE(campioni) << "no sound on " << sink;
        // Judged window by window (50 ms, 22 whole cycles), by the median: a
        // packet concealed, a gap where the loaded sender fell behind, or a
        // chunk the loaded recorder lost spoils one; thirty windows outlast a
        // handful of those.
        std::vector<double> livelli, incroci;
        for (std::ptrdiff_t da = dopo; da < dopo + ascoltati; da += 2'400) {
            const std::span<const float> finestra(campioni->data() + da, 2'400);
            livelli.push_back(livello(finestra));
            int n = 0;
            for (std::size_t i = 1; i < finestra.size(); ++i)
                if ((finestra[i - 1] < 0) != (finestra[i] < 0)) ++n;
            incroci.push_back(n);
        }
        const auto mediana = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        const auto conti = player.conti();
        SCOPED_TRACE("concealed " + std::to_string(conti.cuscinetto.nascosti) + ", empty " +
                     std::to_string(conti.cuscinetto.vuoti) + ", cycles without the mailbox " +
                     std::to_string(conti.giriSenzaPosta));
        EXPECT_NEAR(mediana(livelli), dB, 0.5) << "level on " << sink;
        // 440 Hz crosses zero 44 times in 50 ms.
        EXPECT_NEAR(mediana(incroci), 44, 1) << "frequency on " << sink;
    }

    // dB from the tone as sent.
    static double livello(std::span<const float> parte) {
        double potenza = 0;
        for (const float v : parte) potenza += double{v} * v;
        const double rms = std::sqrt(potenza / static_cast<double>(parte.size()));
        return 20 * std::log10(rms / (ampiezzaTono / std::sqrt(2.0)));
    }

    std::shared_ptr<RiproduzioneAudio> suonaNelleCasse() {
        auto player = std::make_shared<RiproduzioneAudio>(chiave, true, RiproduzioneAudio::Orologio{},
                                                          RiproduzioneAudio::Ambiente{suono, {}, {}, {}});
        suona(player->avvia(0));
        sentiIlTono("casse", *player);
        return player;
    }

    bool aspettaConti(const RiproduzioneAudio& player, const std::function<bool(const ContiRiproduzione&)>& vale) {
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (!vale(player.conti())) {
            if (std::chrono::steady_clock::now() > fine) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    PulseDaemon daemon{{{"casse", 48'000, 2}, {"cuffie", 48'000, 2}}, "casse"};
    std::shared_ptr<SystemAudioTap> suono;
    const Crypto::SymmetricKey chiave = chiaveNuova();
    Mittente mittente{chiave};
    std::atomic<bool> fermo{false};
    std::thread invio;
};

TEST_F(RiproduzioneAudioPulseTest, PlaysOnTheDefaultSinkAndFollowsIt) {
    const auto player = suonaNelleCasse();
    EXPECT_EQ(player->conti().motoriFatti, 1);

    // The stream moves and the default changes: one rebuild, the sound on the new default.
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    ASSERT_TRUE(aspettaConti(*player, [](const auto& c) { return c.motoriFatti >= 2; }));
    // The rebuilt stream starts the buffer afresh: listen from then on.
    sentiIlTono("cuffie", *player);
    EXPECT_EQ(player->conti().motoriFatti, 2);

    // The headphones go: the server takes the stream back to the speakers.
    ASSERT_TRUE(daemon.removeNullSink("cuffie"));
    ASSERT_TRUE(aspettaConti(*player, [](const auto& c) { return c.motoriFatti >= 3 && c.motoreAcceso; }));
    sentiIlTono("casse", *player);
    player->ferma();
    player->aspetta();
}

TEST_F(RiproduzioneAudioPulseTest, TheSinksVolumeAndMuteApplyAsTheServerKeepsThem) {
    const auto player = suonaNelleCasse();
    // Software volume is cubic: half the scale is an eighth of the amplitude.
    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "32768"}), 0);
    sentiIlTono("casse", *player, 60 * std::log10(32'768.0 / 65'536.0));
    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "65536"}), 0);

    Ascolto ascolto(*suono, "casse");
    ASSERT_TRUE(ascolto.almeno(12'000)) << "no sound on casse";
    ASSERT_EQ(daemon.pactl({"set-sink-mute", "casse", "1"}), 0);
    // Up to a tenth of a second of digital silence at the end.
    const auto silenzioInFondo = [](const std::vector<float>& c) {
        return c.size() > 4'800 && std::all_of(c.end() - 4'800, c.end(), [](float v) { return v == 0.0f; });
    };
    const auto campioni = ascolto.aspetta(silenzioInFondo);
    ASSERT_TRUE(campioni) << "the muted sink still sounds";
    // The tone stops at once: it still sounds in the last 10 ms before the silence.
    const auto ultimo = campioni->rend() - std::find_if(campioni->rbegin(), campioni->rend(),
                                                         [](float v) { return v != 0.0f; });
    ASSERT_GT(ultimo, 12'000);
    const auto coda = std::span(campioni->data() + ultimo - 480, 480);
    EXPECT_GT(*std::max_element(coda.begin(), coda.end()), ampiezzaTono / 2);
    ASSERT_EQ(daemon.pactl({"set-sink-mute", "casse", "0"}), 0);
    sentiIlTono("casse", *player);
    EXPECT_EQ(player->conti().motoriFatti, 1) << "volume and mute are no change of output";
    player->ferma();
    player->aspetta();
}

TEST_F(RiproduzioneAudioPulseTest, ASuspendedSinkIsNoChange) {
    const auto player = suonaNelleCasse();
    const auto stato = [&] {
        for (const auto& sink : daemon.listShort("sinks"))
            if (sink.size() >= 5 && sink[1] == "casse") return sink[4];
        return std::string();
    };
    ASSERT_EQ(daemon.pactl({"suspend-sink", "casse", "1"}), 0);
    EXPECT_EQ(stato(), "SUSPENDED");
    ASSERT_EQ(daemon.pactl({"suspend-sink", "casse", "0"}), 0);
    // The buffer filled while nothing pulled it: the tone once it has settled,
    // a second on, longer than the rebuild's wait, by which a rebuild would show.
    sentiIlTono("casse", *player, 0, 48'000);
    EXPECT_EQ(player->conti().motoriFatti, 1);
    EXPECT_TRUE(player->conti().motoreAcceso);
    player->ferma();
    player->aspetta();
}

TEST_F(RiproduzioneAudioPulseTest, AKilledServerIsRetriedUntilItPlaysAgain) {
    const auto player = suonaNelleCasse();
    daemon.killForNow();
    ASSERT_TRUE(aspettaConti(*player, [](const auto& c) { return !c.motoreAcceso && c.usciteSenzaFormato >= 1; }))
        << "no retry without a server";
    ASSERT_TRUE(daemon.startAgain()) << daemon.skipReason();
    ASSERT_TRUE(aspettaConti(*player, [](const auto& c) { return c.motoreAcceso; }));
    // Judged once the fresh server and the new stream have settled, a second on.
    sentiIlTono("casse", *player, 0, 48'000);
    EXPECT_EQ(player->conti().motoriFatti, 2);
    player->ferma();
    player->aspetta();
}

// No sound server at all: the player keeps trying every 2 s and tells the
// sender it does not play, so that the sender's own sound stays on.
TEST(RiproduzioneAudioSenzaServer, ReportsNotPlayingAndKeepsTrying) {
    const auto chiave = chiaveNuova();
    const auto suono = SystemAudioTap::pulse("unix:/nonexistent/orvanto-prova");
    const auto player = std::make_shared<RiproduzioneAudio>(chiave, true, RiproduzioneAudio::Orologio{},
                                                            RiproduzioneAudio::Ambiente{suono, {}, {}, {}});
    Mittente mittente{chiave};
    const std::uint16_t porta = player->avvia(0);
    std::atomic<bool> fermo{false};
    std::thread invio([&] {
        std::uint64_t contatore = 0;
        while (!fermo) mittente.suonaATempo(porta, 20, [&](int) { return std::optional(contatore++); });
    });
    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (player->conti().usciteSenzaFormato < 2 && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(10ms);
    const bool riprovato = player->conti().usciteSenzaFormato >= 2;
    const bool resoconti = mittente.aspetta([](const ResocontoAudio& r) { return r.numero >= 2; }, 5s);
    fermo = true;
    invio.join();
    EXPECT_TRUE(riprovato) << "a second try 2 s after the first";
    ASSERT_TRUE(resoconti);
    for (const auto& r : mittente.resoconti()) EXPECT_FALSE(r.resoconto.suona) << "report " << r.resoconto.numero;
    EXPECT_EQ(player->conti().motoriFatti, 0);
    player->ferma();
    player->aspetta();
}

} // namespace
} // namespace orvanto
