#include "audio/AudioDelRicevitore.hpp"

#include "audio/RiproduzioneAudio.hpp"
#include "audio/SecondiFermi.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "support/AllaFine.hpp"
#include "support/MittenteAudio.hpp"
#include "support/PulseDaemon.hpp"
#include "support/RispostaEntro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace audioDiProva;

// A hung sound server (stopped, its socket open) while the player's engine
// waits for it to make the stream: the statistics line and the end of the
// session still come at once on the main queue, and the stream ends once
// the server answers again.
TEST(AudioDelRicevitorePulseTest, AHungServerHoldsUpNeitherTheStatisticsNorTheEndOfTheSession) {
    PulseDaemon daemon{{{"casse", 48'000, 2}}, "casse"};
    if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
    const auto suono = SystemAudioTap::pulse(daemon.server());
    const auto pronto = std::chrono::steady_clock::now() + 10s;
    while (!suono->pronto() && std::chrono::steady_clock::now() < pronto) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(suono->pronto());

    const auto chiave = chiaveNuova();
    Mittente mittente{chiave};
    std::atomic<bool> fermo{false};
    std::thread invio;
    std::atomic<double> piu{0};
    std::vector<std::string> righe; // on the main queue
    std::shared_ptr<AudioDelRicevitore> audio;
    std::uint16_t porta = 0;
    // The main queue on a thread of its own, so that a wait on it shows as a
    // task that is not answered.
    DispatchQueue coda{"prova.principale"};
    // Also when the test fails half-way: the server goes on, and the
    // controller ends on its queue.
    const AllaFine allaFine([&] {
        daemon.resume();
        fermo = true;
        if (invio.joinable()) invio.join();
        coda.sync([&] { audio.reset(); });
    });

    AmbienteAudioRicevitore ambiente;
    std::weak_ptr<RiproduzioneAudio> player;
    ambiente.creaRiproduzione = [suono, &player](const Crypto::SymmetricKey& k)
        -> std::shared_ptr<RiproduzionePerSessione> {
        auto p = std::make_shared<RiproduzioneAudio>(k, true, RiproduzioneAudio::Orologio{},
                                                     RiproduzioneAudio::Ambiente{suono, {}, {}, {}});
        player = p;
        return p;
    };
    ambiente.orologio = [&piu] { return secondiFermi() + piu.load(); };
    ambiente.principale = &coda;
    coda.sync([&] {
        audio = std::make_shared<AudioDelRicevitore>(chiave, ambiente, [&righe](const std::string& r) {
            righe.push_back(r);
        });
        porta = audio->avvia().value_or(0);
    });
    ASSERT_NE(porta, 0);

    // The first good packet asks the engine for a stream, which waits for
    // the frozen server.
    daemon.pause();
    invio = std::thread([&] {
        std::uint64_t contatore = 0;
        while (!fermo) mittente.suonaATempo(porta, 20, [&](int) { return std::optional(contatore++); });
    });
    // Whether a line holding `pezzo` is logged within 10 s; false as soon
    // as the main queue does not answer.
    const auto detta = [&](const std::string& pezzo) {
        const auto fine = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // A marker that stays queued holds what it reads.
            auto vista = std::make_shared<std::atomic<bool>>(false);
            if (!rispondeEntro(coda, 2s, [&righe, vista, pezzo] {
                    *vista = std::any_of(righe.begin(), righe.end(),
                                         [&](const std::string& r) { return r.find(pezzo) != std::string::npos; });
                }))
                return false;
            if (*vista) return true;
            if (std::chrono::steady_clock::now() >= fine) return false;
            std::this_thread::sleep_for(50ms);
        }
    };
    ASSERT_TRUE(detta("🔊 Audio: arriva dall'altro Mac (porta " + std::to_string(porta) + ")"));

    piu = 30;
    EXPECT_TRUE(detta(" pacchetti buoni, ")) << "the statistics line waited for the server";
    EXPECT_TRUE(rispondeEntro(coda, 2s, [&] { audio->ferma(); })) << "the player's stop waited for the server";
    EXPECT_TRUE(detta("🔈 Audio: non arriva più — fine della sessione"));
    EXPECT_TRUE(rispondeEntro(coda, 2s, [&] { audio.reset(); })) << "the controller's end waited for the server";
    EXPECT_TRUE(rispondeEntro(coda, 2s)) << "the main queue does not answer";

    daemon.resume();
    fermo = true;
    invio.join();
    // The stream made once the server answered has ended with the stop, and
    // the player with it, on its engine queue's thread.
    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (!(daemon.listShort("sink-inputs").empty() && player.expired() && GlobalQueue::running() == 0) &&
           std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(daemon.listShort("sink-inputs").empty());
    EXPECT_TRUE(player.expired());
}

} // namespace
} // namespace orvanto
