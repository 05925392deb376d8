#include "platform/audio/AudioOutput.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "support/MisureSuono.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr double ampiezza = 0.5;

// A 1 kHz tone, rendered on the sound server's IO thread.
struct Tono {
    std::size_t fase = 0;
    AudioOutput uscita{[this](std::uint32_t n, std::span<const PianoAudio> piani) {
        for (std::uint32_t i = 0; i < n; ++i, ++fase) {
            const auto v = static_cast<float>(ampiezza * std::sin(2 * std::numbers::pi * 1'000.0 *
                                                                  static_cast<double>(fase) / AudioOutput::frequenza));
            piani[0].dati[i] = v;
            piani[1].dati[i] = v;
        }
    }};
};

// The left channel of a sink's monitor, from the first sound on.
struct Ascolto {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<float> campioni;

    SystemAudioTap::Blocco blocco() {
        return [this](const BloccoIO& b) {
            if (b.buffer < 1 || !b.buffers[0].dati) return;
            const std::size_t n = b.buffers[0].byte / (2 * sizeof(float));
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < n; ++i) {
                const float v = b.buffers[0].dati[2 * i];
                if (!campioni.empty() || std::abs(v) > 1e-4f) campioni.push_back(v);
            }
            cv.notify_all();
        };
    }
    bool aspetta(std::size_t quanti) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return campioni.size() >= quanti; });
    }
};

class AudioOutputPulseTest : public testing::Test {
protected:
    void SetUp() override {
        if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
        tap = SystemAudioTap::pulse(daemon.server());
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (!tap->pronto() && std::chrono::steady_clock::now() < fine) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(tap->pronto());
    }

    // Records the monitor of `sink` until 0.5 s of sound is in, then checks it is the tone.
    void sentiIlTono(const std::string& sink) {
        Ascolto ascolto;
        std::unique_ptr<FlussoRegistrazione> registrazione;
        ASSERT_EQ(tap->apriRegistrazione(sink + ".monitor", AudioOutput::frequenza, ascolto.blocco(), registrazione),
                  0);
        ASSERT_EQ(registrazione->accendi(), 0);
        ASSERT_TRUE(ascolto.aspetta(24'000 + 4'800)) << "no sound on " << sink;
        registrazione.reset();
        // Skip the stream's start; the rest must be the steady tone.
        const std::vector<float> parte(ascolto.campioni.begin() + 4'800, ascolto.campioni.begin() + 28'800);
        // Level and frequency as medians over the tone's periods (48 samples
        // of 1 kHz at 48 kHz): a loaded machine may drop a few milliseconds.
        std::vector<double> livelli;
        for (std::size_t da = 0; da + 48 <= parte.size(); da += 48) {
            double potenza = 0;
            for (std::size_t i = da; i < da + 48; ++i) potenza += double{parte[i]} * parte[i];
            livelli.push_back(std::sqrt(potenza / 48));
        }
        std::nth_element(livelli.begin(), livelli.begin() + static_cast<std::ptrdiff_t>(livelli.size() / 2), livelli.end());
        const double rms = livelli[livelli.size() / 2];
        EXPECT_NEAR(20 * std::log10(rms / (ampiezza / std::sqrt(2.0))), 0.0, 0.5) << "level on " << sink;
        std::vector<std::size_t> salite;
        for (std::size_t i = 1; i < parte.size(); ++i)
            if (parte[i - 1] < 0 && parte[i] >= 0) salite.push_back(i);
        ASSERT_GT(salite.size(), 100u) << "no tone on " << sink;
        std::vector<std::size_t> periodi;
        for (std::size_t i = 1; i < salite.size(); ++i) periodi.push_back(salite[i] - salite[i - 1]);
        std::nth_element(periodi.begin(), periodi.begin() + static_cast<std::ptrdiff_t>(periodi.size() / 2), periodi.end());
        EXPECT_EQ(periodi[periodi.size() / 2], 48u) << "frequency on " << sink;
    }

    PulseDaemon daemon{{{"casse", 48'000, 2}, {"cuffie", 48'000, 2}}, "casse"};
    std::shared_ptr<SystemAudioTap> tap;
    Tono tono;
    std::mutex mutex;
    std::condition_variable cv;
    int cambi = 0;

    std::function<void()> contaCambi() {
        return [this] {
            std::lock_guard lock(mutex);
            ++cambi;
            cv.notify_all();
        };
    }
    bool aspettaCambi(int quanti) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return cambi >= quanti; });
    }
};

TEST_F(AudioOutputPulseTest, PlaysOnTheDefaultSinkAtFullLevel) {
    std::unique_ptr<FlussoRiproduzione> flusso;
    ASSERT_EQ(tap->apriRiproduzione(tono.uscita, contaCambi(), flusso), 0);
    ASSERT_TRUE(flusso);
    sentiIlTono("casse");
}

TEST_F(AudioOutputPulseTest, FollowsTheDefaultSinkAndTellsTheMove) {
    std::unique_ptr<FlussoRiproduzione> flusso;
    ASSERT_EQ(tap->apriRiproduzione(tono.uscita, contaCambi(), flusso), 0);
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    ASSERT_TRUE(aspettaCambi(1));
    sentiIlTono("cuffie");
}

TEST_F(AudioOutputPulseTest, TellsWhenTheServerGoesAway) {
    std::unique_ptr<FlussoRiproduzione> flusso;
    ASSERT_EQ(tap->apriRiproduzione(tono.uscita, contaCambi(), flusso), 0);
    ASSERT_TRUE(daemon.restart());
    EXPECT_TRUE(aspettaCambi(1));
    flusso.reset();
}

// The render thread held up 40 ms every 200 ms of sound, as a loaded machine
// holds it: the first holds break the sound, then the server keeps enough
// for every later one.
TEST_F(AudioOutputPulseTest, ARenderThreadHeldUpOftenBreaksTheSoundOnlyAtFirst) {
    std::size_t resi = 0;
    AudioOutput tenuta{[&](std::uint32_t n, std::span<const PianoAudio> piani) {
        for (std::uint32_t i = 0; i < n; ++i, ++resi) {
            if (resi % 9'600 == 0 && resi > 0) std::this_thread::sleep_for(40ms);
            const auto v = static_cast<float>(ampiezza * std::sin(2 * std::numbers::pi * 1'000.0 *
                                                                  static_cast<double>(resi) / AudioOutput::frequenza));
            piani[0].dati[i] = v;
            piani[1].dati[i] = v;
        }
    }};
    Ascolto ascolto;
    std::unique_ptr<FlussoRegistrazione> registrazione;
    ASSERT_EQ(tap->apriRegistrazione("casse.monitor", AudioOutput::frequenza, ascolto.blocco(), registrazione), 0);
    ASSERT_EQ(registrazione->accendi(), 0);
    std::unique_ptr<FlussoRiproduzione> flusso;
    ASSERT_EQ(tap->apriRiproduzione(tenuta, {}, flusso), 0);
    ASSERT_TRUE(ascolto.aspetta(5 * 48'000));
    flusso.reset();
    registrazione.reset();
    // Four holds in the queue's growth at most; the last two seconds, ten holds, whole.
    const std::span<const float> fine(ascolto.campioni.data() + 3 * 48'000, 2 * 48'000);
    const auto m = misureSuono::mancanze(fine);
    EXPECT_EQ(m.mancanti, 0u) << "the sound still breaks up at the holds";
}

constexpr std::uint32_t byteDi(std::chrono::milliseconds durata) {
    return static_cast<std::uint32_t>(durata.count()) * AudioOutput::frequenza / 1'000 * AudioOutput::canali *
           sizeof(float);
}

// A user's low-latency player's queue, and playing from the first few
// milliseconds of it: a server waiting for the whole queue after each
// underrun keeps the sound away for that long.
TEST_F(AudioOutputPulseTest, KeepsAShallowQueueAndStartsPlayingAtASmallPrebuffer) {
    std::unique_ptr<FlussoRiproduzione> flusso;
    ASSERT_EQ(tap->apriRiproduzione(tono.uscita, {}, flusso), 0);
    const CodaRiproduzione coda = flusso->coda();
    EXPECT_GT(coda.tlength, 0u);
    EXPECT_LE(coda.tlength, byteDi(12ms));
    EXPECT_GT(coda.prebuf, 0u);
    EXPECT_LE(coda.prebuf, byteDi(5ms));
}

// Holds of the render thread grow the queue to its deepest, not what the
// server waits for before playing again; a quiet spell after them brings it
// down again, so that a few bad moments do not keep the
// sound late for the rest of the session. (A machine loaded enough to break
// a shallow queue by itself may grow it again later: the test looks at the
// way down from the deepest.)
TEST_F(AudioOutputPulseTest, AQueueGrownByUnderrunsComesBackDownAfterAQuietSpell) {
    // Each hold 100 ms of sound after the last one, longer than any queue
    // before the deepest: an underrun each.
    std::atomic<int> tenute{0};
    std::size_t resi = 0;
    std::size_t prossimaTenuta = 0;
    AudioOutput tenuta{[&](std::uint32_t n, std::span<const PianoAudio> piani) {
        if (tenute > 0 && resi >= prossimaTenuta) {
            --tenute;
            std::this_thread::sleep_for(200ms);
            prossimaTenuta = resi + 4'800;
        }
        resi += n;
        std::fill_n(piani[0].dati, n, 0.0f);
        std::fill_n(piani[1].dati, n, 0.0f);
    }};
    std::unique_ptr<FlussoRiproduzione> flusso;
    ASSERT_EQ(tap->apriRiproduzione(tenuta, {}, flusso), 0);
    const std::uint32_t prima = flusso->coda().tlength;
    const auto aspetta = [&](const std::function<bool(std::uint32_t)>& voluta, std::chrono::seconds limite) {
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fine) {
            if (voluta(flusso->coda().tlength)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    // Four underruns double it four times: 160 ms.
    tenute = 4;
    ASSERT_TRUE(aspetta([&](std::uint32_t t) { return t >= 8 * prima; }, 15s))
        << "grown only to " << flusso->coda().tlength << " bytes from " << prima;
    const CodaRiproduzione grande = flusso->coda();
    const std::uint32_t cresciuta = grande.tlength;
    // Grown, the server still starts again after the first milliseconds.
    EXPECT_LE(grande.prebuf, byteDi(5ms));
    // A halving after 10 s without an underrun.
    EXPECT_TRUE(aspetta([&](std::uint32_t t) { return t < cresciuta; }, 15s))
        << "still " << flusso->coda().tlength << " bytes queued after growing to " << cresciuta << " from " << prima;
}

TEST_F(AudioOutputPulseTest, NoStreamWithoutAServer) {
    auto senza = SystemAudioTap::pulse("unix:/nonexistent/orvanto-test");
    std::unique_ptr<FlussoRiproduzione> flusso;
    EXPECT_EQ(senza->apriRiproduzione(tono.uscita, {}, flusso), SystemAudioTap::connessioneChiusa);
    EXPECT_FALSE(flusso);
}

} // namespace
} // namespace orvanto
