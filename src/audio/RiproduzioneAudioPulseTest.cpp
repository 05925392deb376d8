#include "audio/RiproduzioneAudio.hpp"

#include "platform/audio/SystemAudioTap.hpp"
#include "support/MittenteAudio.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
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

    // Half a second of the monitor of `sink` from the first sound on: the tone at its level.
    void sentiIlTono(const std::string& sink, const RiproduzioneAudio& player) {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<float> campioni;
        std::unique_ptr<FlussoRegistrazione> registrazione;
        ASSERT_EQ(suono->apriRegistrazione(sink + ".monitor", 48'000,
                                           [&](const BloccoIO& b) {
                                               if (b.buffer < 1 || !b.buffers[0].dati) return;
                                               std::lock_guard lock(mutex);
                                               for (std::size_t i = 0; i < b.buffers[0].byte / (2 * sizeof(float)); ++i) {
                                                   const float v = b.buffers[0].dati[2 * i];
                                                   if (!campioni.empty() || std::abs(v) > 1e-3f) campioni.push_back(v);
                                               }
                                               cv.notify_all();
                                           },
                                           registrazione),
                  0);
        ASSERT_EQ(registrazione->accendi(), 0);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return campioni.size() >= 36'000; })) << "no sound on " << sink;
        }
        registrazione.reset();
        // Past the stream's start, the steady tone.
        const std::vector<float> parte(campioni.begin() + 12'000, campioni.begin() + 36'000);
        double potenza = 0;
        int incroci = 0;
        for (std::size_t i = 0; i < parte.size(); ++i) {
            potenza += double{parte[i]} * parte[i];
            if (i > 0 && (parte[i - 1] < 0) != (parte[i] < 0)) ++incroci;
        }
        const double rms = std::sqrt(potenza / static_cast<double>(parte.size()));
        const auto conti = player.conti();
        SCOPED_TRACE("concealed " + std::to_string(conti.cuscinetto.nascosti) + ", empty " +
                     std::to_string(conti.cuscinetto.vuoti) + ", cycles without the mailbox " +
                     std::to_string(conti.giriSenzaPosta));
        EXPECT_NEAR(20 * std::log10(rms / (ampiezzaTono / std::sqrt(2.0))), 0.0, 0.5) << "level on " << sink;
        // 440 Hz crosses zero 880 times a second; a slow machine may conceal a packet or two.
        EXPECT_NEAR(incroci, 440, 10) << "frequency on " << sink;
    }

    PulseDaemon daemon{{{"casse", 48'000, 2}, {"cuffie", 48'000, 2}}, "casse"};
    std::shared_ptr<SystemAudioTap> suono;
    const Crypto::SymmetricKey chiave = chiaveNuova();
    Mittente mittente{chiave};
    std::atomic<bool> fermo{false};
    std::thread invio;
};

TEST_F(RiproduzioneAudioPulseTest, PlaysOnTheDefaultSinkAndFollowsIt) {
    const auto player = std::make_shared<RiproduzioneAudio>(chiave, true, RiproduzioneAudio::Orologio{},
                                                            RiproduzioneAudio::Ambiente{suono, {}, {}, {}});
    suona(player->avvia(0));
    sentiIlTono("casse", *player);
    EXPECT_EQ(player->conti().motoriFatti, 1);

    // The stream moves and the default changes: one rebuild, the sound on the new default.
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (player->conti().motoriFatti < 2 && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(10ms);
    // The rebuilt stream starts the buffer afresh: listen from then on.
    sentiIlTono("cuffie", *player);
    EXPECT_EQ(player->conti().motoriFatti, 2);
    player->ferma();
}

} // namespace
} // namespace orvanto
