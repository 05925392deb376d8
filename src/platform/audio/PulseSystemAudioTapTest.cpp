#include "platform/audio/SystemAudioTap.hpp"
#include "platform/audio/TestAudioEvents.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestRealtimeKit.hpp"
#include "support/CapturedLog.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class PulseSystemAudioTapTest : public testing::Test {
protected:
    void SetUp() override {
        if (!daemon.skipReason().empty()) {
            GTEST_SKIP() << daemon.skipReason();
        }
        tap = SystemAudioTap::pulse(daemon.server());
        eventi = std::make_unique<AudioEvents>(*tap);
        // Its first "pronto" may come before the listener: the cached state tells.
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (!tap->pronto() && std::chrono::steady_clock::now() < fine) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(tap->pronto());
    }

    void TearDown() override {
        eventi.reset();
        tap.reset();
    }

    PulseDaemon daemon;
    std::shared_ptr<SystemAudioTap> tap;
    std::unique_ptr<AudioEvents> eventi;
};

TEST_F(PulseSystemAudioTapTest, ReadsTheOutputAndItsVolumeOnTheServersScale) {
    EXPECT_TRUE(tap->pronto());
    auto uscita = tap->uscitaPredefinita();
    ASSERT_TRUE(uscita);
    EXPECT_EQ(uscita->nome, "casse");
    EXPECT_EQ(uscita->frequenza, 44'100);
    EXPECT_EQ(uscita->canali, 2);
    EXPECT_NEAR(uscita->volume.value_or(-1), 1.0, 0.001);
    EXPECT_FALSE(uscita->muto);

    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "50%"}), 0);
    ASSERT_EQ(daemon.pactl({"set-sink-mute", "casse", "1"}), 0);
    ASSERT_TRUE(eventi->waitFor(EventoAudio::uscitaModificata, uscita->indice));
    uscita = tap->uscitaPredefinita();
    ASSERT_TRUE(uscita);
    // The receiver squares it: 0.354² = 0.125, the server's −18 dB at 50 %.
    EXPECT_NEAR(uscita->volume.value_or(-1), 0.354, 0.01);
    EXPECT_TRUE(uscita->muto);
}

TEST_F(PulseSystemAudioTapTest, LoadsModulesMovesStreamsAndTellsTheirChanges) {
    std::uint32_t modulo = 0;
    ASSERT_EQ(tap->caricaModulo("module-null-sink",
                                "sink_name=prova rate=48000 channels=2 sink_properties='orvanto.proprietario.pid=42'",
                                modulo),
              0);
    std::optional<SinkAudio> prova;
    for (const auto& s : tap->sinks()) {
        if (s.nome == "prova") {
            prova = s;
        }
    }
    ASSERT_TRUE(prova);
    EXPECT_EQ(prova->modulo, modulo);
    EXPECT_EQ(prova->monitor, "prova.monitor");
    EXPECT_EQ(prova->frequenza, 48'000);
    EXPECT_EQ(prova->proprieta["orvanto.proprietario.pid"], "42");

    PulseDaemon::Tone tono(daemon, 1'000, -9, 44'100, "tono");
    ASSERT_TRUE(eventi->waitFor(EventoAudio::flussoNuovo));
    std::optional<FlussoAudio> flusso;
    for (const auto& f : tap->flussi()) {
        flusso = f;
    }
    ASSERT_TRUE(flusso);
    EXPECT_TRUE(flusso->client.has_value());
    EXPECT_FALSE(flusso->modulo.has_value());
    const auto clienti = tap->clienti();
    ASSERT_TRUE(clienti);
    EXPECT_NE(std::find(clienti->begin(), clienti->end(), *flusso->client), clienti->end());
    EXPECT_NE(std::find(clienti->begin(), clienti->end(), tap->mioClient().value_or(9999)), clienti->end());

    ASSERT_EQ(tap->spostaFlusso(flusso->indice, prova->indice), 0);
    EXPECT_EQ(daemon.sinkOfInput(flusso->indice), "prova");

    ASSERT_EQ(tap->scaricaModulo(modulo), 0);
    EXPECT_TRUE(eventi->waitFor(EventoAudio::moduloTolto, modulo));
    EXPECT_NE(tap->scaricaModulo(modulo), 0);
    EXPECT_NE(tap->caricaModulo("module-no-such-thing", "", modulo), 0);
}

// Collects what a record stream hands over.
struct Raccolta {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t frames = 0;
    std::size_t bloccoMassimo = 0;
    bool tempoContinuo = true;
    double prossimoTempo = -1;
    double potenza = 0;

    SystemAudioTap::Blocco blocco() {
        return [this](const BloccoIO& b) {
            std::lock_guard lock(mutex);
            const std::size_t n = b.buffers[0].byte / (sizeof(float) * 2);
            bloccoMassimo = std::max(bloccoMassimo, n);
            if (prossimoTempo >= 0 && b.tempo && *b.tempo != prossimoTempo) {
                tempoContinuo = false;
            }
            prossimoTempo = b.tempo.value_or(-1) + static_cast<double>(n);
            for (std::size_t i = 0; i < 2 * n; ++i) {
                potenza += b.buffers[0].dati[i] * b.buffers[0].dati[i];
            }
            frames += n;
            cv.notify_all();
        };
    }
    bool aspetta(std::size_t almeno) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return frames >= almeno; });
    }
};

TEST_F(PulseSystemAudioTapTest, RecordsAMonitorInBlocksOfAtMost4096Frames) {
    PulseDaemon::Tone tono(daemon, 1'000, -9, 44'100, "tono");
    Raccolta raccolta;
    std::unique_ptr<FlussoRegistrazione> flusso;
    ASSERT_EQ(tap->apriRegistrazione("casse.monitor", 44'100, raccolta.blocco(), flusso), 0);
    ASSERT_EQ(flusso->accendi(), 0);
    ASSERT_TRUE(raccolta.aspetta(44'100));
    ASSERT_EQ(flusso->spegni(), 0);
    std::lock_guard lock(raccolta.mutex);
    EXPECT_LE(raccolta.bloccoMassimo, 4'096u);
    EXPECT_TRUE(raccolta.tempoContinuo);
    // Some of the tone got through (the first blocks may be silence).
    EXPECT_GT(raccolta.potenza, 0.0);
}

TEST_F(PulseSystemAudioTapTest, ARecordStreamOnAMissingSourceFails) {
    Raccolta raccolta;
    std::unique_ptr<FlussoRegistrazione> flusso;
    EXPECT_NE(tap->apriRegistrazione("nessuno.monitor", 44'100, raccolta.blocco(), flusso), 0);
    EXPECT_FALSE(flusso);
}

TEST_F(PulseSystemAudioTapTest, ReconnectsAfterTheServerRestarts) {
    ASSERT_TRUE(daemon.restart());
    EXPECT_TRUE(eventi->waitFor(EventoAudio::perso));
    EXPECT_TRUE(eventi->waitFor(EventoAudio::pronto));
    EXPECT_TRUE(tap->pronto());
    const auto uscita = tap->uscitaPredefinita();
    ASSERT_TRUE(uscita);
    EXPECT_EQ(uscita->nome, "casse");
}

TEST_F(PulseSystemAudioTapTest, ADefaultSinkChangeIsToldAndARemovedListenerHearsNothing) {
    std::atomic<int> sentiti{0};
    const auto gettone = tap->ascolta([&](EventoAudio, std::uint32_t) { ++sentiti; });
    tap->smettiDiAscoltare(gettone);
    ASSERT_TRUE(daemon.addNullSink({"cuffie", 48'000, 2}));
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::uscitaPredefinita));
    EXPECT_EQ(tap->uscitaPredefinita().value_or(UscitaAudio{}).nome, "cuffie");
    EXPECT_EQ(sentiti.load(), 0);
}

TEST_F(PulseSystemAudioTapTest, ASinkComingAfterTheLastWentIsTold) {
    ASSERT_TRUE(daemon.removeNullSink("casse"));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::uscitaPredefinita));
    EXPECT_FALSE(tap->pronto());
    EXPECT_FALSE(tap->uscitaPredefinita());

    ASSERT_TRUE(daemon.addNullSink({"cuffie", 48'000, 2}));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::uscitaPredefinita));
    EXPECT_TRUE(tap->pronto());
    EXPECT_EQ(tap->uscitaPredefinita().value_or(UscitaAudio{}).nome, "cuffie");
}

TEST(PulseSystemAudioTapSenzaSink, TheFirstSinkOfAConnectionIsItsPronto) {
    PulseDaemon daemon({}, "");
    if (!daemon.skipReason().empty()) {
        GTEST_SKIP() << daemon.skipReason();
    }
    const auto tap = SystemAudioTap::pulse(daemon.server());
    AudioEvents eventi(*tap);
    // Connected: a call answers, with no sink.
    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (!tap->mioClient() && std::chrono::steady_clock::now() < fine) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(tap->mioClient());
    EXPECT_FALSE(tap->pronto());

    ASSERT_TRUE(daemon.addNullSink({"cuffie", 48'000, 2}));
    ASSERT_TRUE(eventi.waitFor(EventoAudio::pronto));
    EXPECT_TRUE(tap->pronto());
    EXPECT_EQ(tap->uscitaPredefinita().value_or(UscitaAudio{}).nome, "cuffie");
}

// Renders silence.
AudioOutput silenzio() {
    return AudioOutput([](std::uint32_t n, std::span<const PianoAudio> piani) {
        for (const auto& p : piani) {
            std::fill_n(p.dati, n, 0.0f);
        }
    });
}

TEST_F(PulseSystemAudioTapTest, CallsToAStoppedServerFailInTimeAndWorkAgainAfterIt) {
    std::uint32_t daTogliere = 0;
    ASSERT_EQ(tap->caricaModulo("module-null-sink", "sink_name=da_togliere", daTogliere), 0);
    const auto casse = tap->uscitaPredefinita();
    ASSERT_TRUE(casse);
    PulseDaemon::Tone tono(daemon, 1'000, -9, 44'100, "tono");
    ASSERT_TRUE(eventi->waitFor(EventoAudio::flussoNuovo));
    const auto flussi = tap->flussi();
    ASSERT_EQ(flussi.size(), 1u);
    Raccolta raccolta;
    std::unique_ptr<FlussoRegistrazione> registrazione;
    ASSERT_EQ(tap->apriRegistrazione("casse.monitor", 44'100, raccolta.blocco(), registrazione), 0);
    AudioOutput uscita = silenzio();
    // Streams to close while the server is stopped.
    std::unique_ptr<FlussoRegistrazione> daChiudere;
    ASSERT_EQ(tap->apriRegistrazione("casse.monitor", 44'100, [](const BloccoIO&) {}, daChiudere), 0);
    ASSERT_EQ(daChiudere->accendi(), 0);
    AudioOutput altraUscita = silenzio();
    std::unique_ptr<FlussoRiproduzione> riproduzioneDaChiudere;
    ASSERT_EQ(tap->apriRiproduzione(altraUscita, {}, riproduzioneDaChiudere), 0);

    // Each call, and whether it ended as it should with no answer.
    struct Chiamata {
        const char* nome;
        std::function<bool()> comeDeve;
    };
    std::uint32_t tardiva = 0;
    std::unique_ptr<FlussoRegistrazione> nuovaRegistrazione;
    std::unique_ptr<FlussoRiproduzione> riproduzione;
    const int senza = SystemAudioTap::senzaRisposta;
    const std::vector<Chiamata> chiamate = {
        {"uscitaPredefinita", [&] { return !tap->uscitaPredefinita(); }},
        {"sinks", [&] { return tap->sinks().empty(); }},
        {"flussi", [&] { return tap->flussi().empty(); }},
        {"clienti", [&] { return !tap->clienti(); }},
        {"caricaModulo", [&] { return tap->caricaModulo("module-null-sink", "sink_name=tardiva", tardiva) == senza; }},
        {"scaricaModulo", [&] { return tap->scaricaModulo(daTogliere) == senza; }},
        {"spostaFlusso", [&] { return tap->spostaFlusso(flussi[0].indice, casse->indice) == senza; }},
        {"apriRegistrazione",
         [&] { return tap->apriRegistrazione("casse.monitor", 44'100, [](const BloccoIO&) {}, nuovaRegistrazione) == senza; }},
        {"accendi", [&] { return registrazione->accendi() == senza; }},
        {"apriRiproduzione", [&] { return tap->apriRiproduzione(uscita, {}, riproduzione) == senza; }},
        // Closing asks for no answer: it only has to return.
        {"~FlussoRegistrazione", [&] { daChiudere.reset(); return true; }},
        {"~FlussoRiproduzione", [&] { riproduzioneDaChiudere.reset(); return true; }},
    };

    ASSERT_TRUE(daemon.pause());
    // All at once, so that each waits on its own request.
    std::latch via(static_cast<std::ptrdiff_t>(chiamate.size()));
    std::vector<std::future<std::pair<bool, std::chrono::steady_clock::duration>>> esiti;
    for (const auto& c : chiamate) {
        esiti.push_back(std::async(std::launch::async, [&via, &c] {
            via.arrive_and_wait();
            const auto inizio = std::chrono::steady_clock::now();
            const bool comeDeve = c.comeDeve();
            return std::make_pair(comeDeve, std::chrono::steady_clock::now() - inizio);
        }));
    }
    // A loaded machine may start the last thread late.
    const auto limite = std::chrono::steady_clock::now() + SystemAudioTap::attesaMassima + 5s;
    bool tutte = true;
    for (std::size_t i = 0; i < chiamate.size(); ++i) {
        if (esiti[i].wait_until(limite) != std::future_status::ready) {
            ADD_FAILURE() << chiamate[i].nome << " still waits on the stopped server";
            tutte = false;
            continue;
        }
        const auto [comeDeve, durata] = esiti[i].get();
        EXPECT_TRUE(comeDeve) << chiamate[i].nome;
        EXPECT_LT(durata, SystemAudioTap::attesaMassima + 2s) << chiamate[i].nome;
    }
    if (tutte) {
        // Once one ran out, the next fails at once.
        const auto inizio = std::chrono::steady_clock::now();
        EXPECT_EQ(tap->scaricaModulo(daTogliere), senza);
        EXPECT_LT(std::chrono::steady_clock::now() - inizio, 1s);
    }
    ASSERT_TRUE(daemon.resume());
    // The calls that still wait end now that the server answers.
    for (auto& e : esiti) {
        if (e.valid()) {
            e.wait();
        }
    }
    ASSERT_TRUE(tutte);
    nuovaRegistrazione.reset();
    riproduzione.reset();

    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (!tap->uscitaPredefinita() && std::chrono::steady_clock::now() < fine) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(tap->uscitaPredefinita());
    // The module whose load ran out of time was unloaded when it came.
    for (const auto& s : tap->sinks()) {
        EXPECT_NE(s.nome, "tardiva");
    }
    EXPECT_FALSE(tap->flussi().empty());
    EXPECT_TRUE(tap->clienti());
    std::uint32_t modulo = 0;
    ASSERT_EQ(tap->caricaModulo("module-null-sink", "sink_name=dopo", modulo), 0);
    EXPECT_EQ(tap->scaricaModulo(modulo), 0);
    EXPECT_EQ(tap->spostaFlusso(flussi[0].indice, casse->indice), 0);
    EXPECT_EQ(tap->apriRegistrazione("casse.monitor", 44'100, [](const BloccoIO&) {}, nuovaRegistrazione), 0);
    EXPECT_EQ(registrazione->accendi(), 0);
    EXPECT_TRUE(raccolta.aspetta(4'410));
    EXPECT_EQ(tap->apriRiproduzione(uscita, {}, riproduzione), 0);
}

TEST_F(PulseSystemAudioTapTest, AListenerThatTakesLongHoldsUpNeitherStreamsNorCalls) {
    PulseDaemon::Tone tono(daemon, 1'000, -9, 44'100, "tono");
    Raccolta raccolta;
    std::unique_ptr<FlussoRegistrazione> flusso;
    ASSERT_EQ(tap->apriRegistrazione("casse.monitor", 44'100, raccolta.blocco(), flusso), 0);
    ASSERT_EQ(flusso->accendi(), 0);
    ASSERT_TRUE(raccolta.aspetta(4'410));

    struct Cancello {
        std::mutex mutex;
        std::condition_variable cv;
        bool dentro = false;
        bool aperto = false;
    };
    const auto cancello = std::make_shared<Cancello>();
    const auto gettone = tap->ascolta([cancello](EventoAudio e, std::uint32_t) {
        if (e != EventoAudio::uscitaModificata) {
            return;
        }
        std::unique_lock lock(cancello->mutex);
        cancello->dentro = true;
        cancello->cv.notify_all();
        cancello->cv.wait_for(lock, 15s, [&] { return cancello->aperto; });
    });
    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "50%"}), 0);
    {
        std::unique_lock lock(cancello->mutex);
        ASSERT_TRUE(cancello->cv.wait_for(lock, 10s, [&] { return cancello->dentro; }));
    }

    // While the listener holds on: half a second more of sound, and a call's answer.
    std::size_t prima = 0;
    {
        std::lock_guard lock(raccolta.mutex);
        prima = raccolta.frames;
    }
    EXPECT_TRUE(raccolta.aspetta(prima + 22'050));
    EXPECT_TRUE(tap->uscitaPredefinita());

    {
        std::lock_guard lock(cancello->mutex);
        cancello->aperto = true;
    }
    cancello->cv.notify_all();
    tap->smettiDiAscoltare(gettone);
    EXPECT_EQ(flusso->spegni(), 0);
}

std::string nomeDelFilo(std::uint64_t filo) {
    std::ifstream comm("/proc/self/task/" + std::to_string(filo) + "/comm");
    std::string nome;
    std::getline(comm, nome);
    return nome;
}

// The thread that renders and records gets what rtkit grants, asked once
// for the connection however many streams it opens, with this process's
// real-time CPU limit within rtkit's.
TEST_F(PulseSystemAudioTapTest, TheSoundThreadAsksRtkitForRealTimeOnce) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    TestRealtimeKit rtkit(20, 200'000);
    ASSERT_TRUE(rtkit.running());
    AudioOutput uscita = silenzio();
    std::unique_ptr<FlussoRiproduzione> riproduzione;
    ASSERT_EQ(tap->apriRiproduzione(uscita, {}, riproduzione), 0);
    Raccolta raccolta;
    std::unique_ptr<FlussoRegistrazione> registrazione;
    ASSERT_EQ(tap->apriRegistrazione("casse.monitor", 44'100, raccolta.blocco(), registrazione), 0);
    const auto richieste = rtkit.richieste(1, 10s);
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(nomeDelFilo(richieste[0].thread), "orvanto-pulse");
    EXPECT_EQ(richieste[0].priorita, 20u);
    rlimit limite{};
    ASSERT_EQ(::getrlimit(RLIMIT_RTTIME, &limite), 0);
    EXPECT_LE(limite.rlim_max, 200'000u);
    EXPECT_LE(limite.rlim_cur, 200'000u);
    // Every request made is answered once the bus queue has run its work.
    BusConnection::system()->sync([](sd_bus*) {});
    EXPECT_EQ(rtkit.richieste(2, 0ms).size(), 1u);
}

// Without rtkit the sound runs at its ordinary priority, and one line says
// so, however many streams open: with no system bus, and with a bus that
// has no rtkit on it. Each case in a process of its own (ctest runs each
// test alone), since the system bus connection is the process's.
class SenzaRtkitTest : public PulseSystemAudioTapTest, public testing::WithParamInterface<bool> {};

TEST_P(SenzaRtkitTest, OneLineSaysTheSoundRunsWithoutRealTime) {
    std::optional<TestBus> bus;
    if (GetParam()) {
        bus.emplace();
        if (!bus->running()) GTEST_SKIP() << bus->failure();
        bus->useAsSystemBus();
    } else {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-test-bus", 1);
    }
    CapturedLog log;
    AudioOutput uscita = silenzio();
    std::unique_ptr<FlussoRiproduzione> prima, seconda;
    ASSERT_EQ(tap->apriRiproduzione(uscita, {}, prima), 0);
    ASSERT_EQ(tap->apriRiproduzione(uscita, {}, seconda), 0);
    const auto dette = [&log] {
        const auto righe = log.lines();
        return std::count_if(righe.begin(), righe.end(), [](const std::string& r) {
            return r.find("il suono gira senza priorità in tempo reale") != std::string::npos;
        });
    };
    // The sound's thread asks once it runs, which can be after both opens.
    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (dette() == 0 && std::chrono::steady_clock::now() < fine) {
        std::this_thread::sleep_for(20ms);
    }
    BusConnection::system()->sync([](sd_bus*) {});
    EXPECT_EQ(dette(), 1) << testing::PrintToString(log.lines());
}

INSTANTIATE_TEST_SUITE_P(Bus, SenzaRtkitTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "BusWithoutRtkit" : "NoBus"; });

} // namespace
} // namespace orvanto
