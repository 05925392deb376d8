#include "platform/capturedevices/CaptureDevices.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Generous for a loaded machine.
constexpr auto attesaDelSuono = 20s;
constexpr double livelloTono = -12;

bool finoA(const std::function<bool()>& fatto) {
    const auto limite = std::chrono::steady_clock::now() + attesaDelSuono;
    while (!fatto()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A device whose sound is a tone played into the null sink "adattatore":
// that sink's monitor is its sound input, "casse" the user's output.
class CaptureDevicesPulseTest : public testing::Test {
protected:
    void SetUp() override {
        if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
        server = SystemAudioTap::pulse(daemon.server());
        ASSERT_TRUE(finoA([&] { return server->pronto(); }));
        tono.emplace(daemon, 1'000.0, livelloTono, 48'000, "tono-adattatore");
        long flusso = -1;
        ASSERT_TRUE(finoA([&] { return (flusso = daemon.inputOfClient("tono-adattatore")) >= 0; }));
        ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(flusso), "adattatore"}), 0);
        ASSERT_EQ(daemon.sinkOfInput(flusso), "adattatore");
    }

    std::unique_ptr<SessioneCattura> apri(const std::string& ingresso, float volume) {
        DispositivoCattura dispositivo;
        dispositivo.id = "finto";
        dispositivo.nome = "Adattatore";
        dispositivo.nodo = "testsrc2=size=64x64:rate=30,realtime";
        dispositivo.tipo = DispositivoCattura::Tipo::lavfi;
        dispositivo.ingressoAudio = ingresso;
        return CaptureDevices::apri(dispositivo,
                                    {&coda, [this](std::shared_ptr<const ImmagineCattura>) { ++immagini; }, {}},
                                    {server, volume});
    }

    std::size_t flussiSu(const std::string& sink) const {
        const auto indice = std::to_string(daemon.sinkIndex(sink));
        std::size_t quanti = 0;
        for (const auto& riga : daemon.listShort("sink-inputs")) quanti += riga.size() > 1 && riga[1] == indice;
        return quanti;
    }

    PulseDaemon daemon{{{"casse", 48'000, 2}, {"adattatore", 48'000, 2}}, "casse"};
    std::shared_ptr<SystemAudioTap> server;
    std::optional<PulseDaemon::Tone> tono;
    DispatchQueue coda{"cattura"};
    std::atomic<int> immagini{0};
};

TEST_F(CaptureDevicesPulseTest, TheDeviceSoundIsOnTheOutputAtVolumeOneAndSilentAtZero) {
    PulseDaemon::Recorder uscita(daemon, "casse.monitor");
    auto sessione = apri("adattatore.monitor", 0);
    ASSERT_TRUE(finoA([&] { return daemon.recordersOn("adattatore.monitor") == 1 && flussiSu("casse") == 1; }));
    // Both streams run: a second of the output is digital silence.
    for (int finestra = 0; finestra < 10; ++finestra) {
        const auto livello = uscita.nextLevel();
        ASSERT_TRUE(livello);
        EXPECT_LT(*livello, -150) << "heard at volume 0";
    }
    sessione->impostaVolume(1);
    EXPECT_TRUE(uscita.waitForLevel([](double l) { return std::abs(l - livelloTono) < 1.5; }, attesaDelSuono))
        << "the tone is not on the output at volume 1";
    sessione->impostaVolume(0);
    EXPECT_TRUE(uscita.waitForLevel([](double l) { return l < -150; }, attesaDelSuono)) << "still heard at volume 0";
    EXPECT_GT(immagini.load(), 0);
    sessione->ferma();
    EXPECT_TRUE(finoA([&] { return daemon.recordersOn("adattatore.monitor") == 0 && flussiSu("casse") == 0; }))
        << "a stream outlived ferma()";
}

// "hw:N", listed while no server answered, names no source of one that
// answers now: the pictures come, no stream is left on the server.
TEST_F(CaptureDevicesPulseTest, ASoundInputTheServerLacksLeavesThePicturesAndNoStream) {
    auto sessione = apri("hw:3", 1);
    ASSERT_TRUE(finoA([&] { return immagini.load() >= 3; }));
    EXPECT_EQ(flussiSu("casse"), 0u);
    EXPECT_EQ(daemon.listShort("source-outputs").size(), 0u);
}

} // namespace
} // namespace orvanto
