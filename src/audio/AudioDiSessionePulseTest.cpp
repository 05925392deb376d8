#include "audio/AudioDiSessione.hpp"

#include "audio/CatturaAudioTap.hpp"
#include "audio/CatturaDiSistema.hpp"
#include "audio/CodaCatture.hpp"
#include "audio/PermessoAudioDiSistema.hpp"
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/ResocontoAudio.hpp"
#include "foundation/stream/SigilloAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "audio/SecondiFermi.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/AllaFine.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/PulseDaemon.hpp"
#include "support/RispostaEntro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr double livelloTono = -9.0;

// The receiving side on loopback: opens the packets with the session's key
// and answers with sealed playback reports.
class Ricevitore {
public:
    explicit Ricevitore(const Crypto::SymmetricKey& chiave) : chiave_(chiave) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~Ricevitore() { ::close(fd_); }
    std::uint16_t porta() const { return porta_; }

    // Reads what has arrived, keeping the newest second of the left channel.
    void leggi() {
        std::array<std::uint8_t, 2048> buffer{};
        for (;;) {
            socklen_t n = sizeof mittente_;
            const ssize_t letti = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                             reinterpret_cast<sockaddr*>(&mittente_), &n);
            if (letti <= 0) return;
            const auto p = PacchettoAudio::apri(std::span(buffer.data(), static_cast<std::size_t>(letti)), chiave_);
            if (!p) {
                ++rifiutati;
                continue;
            }
            ++pacchetti;
            ultimoVolume = p->volume;
            for (std::size_t k = 0; k < PacchettoAudio::fotogrammiPerPacchetto; ++k) {
                sinistro.push_back(SigilloAudio::reale(p->campioni[2 * k]));
            }
            if (sinistro.size() > 48'000) sinistro.erase(sinistro.begin(), sinistro.end() - 48'000);
        }
    }

    // The share of the newest 100 ms's power at 1 kHz, as 48 kHz sound.
    double purezzaA1kHz() const {
        if (sinistro.size() < 4'800) return 0;
        const float* x = sinistro.data() + sinistro.size() - 4'800;
        double potenza = 0, re = 0, im = 0;
        for (std::size_t i = 0; i < 4'800; ++i) {
            potenza += static_cast<double>(x[i]) * x[i];
            const double w = 2 * std::numbers::pi * 1'000 * static_cast<double>(i) / 48'000;
            re += x[i] * std::cos(w);
            im += x[i] * std::sin(w);
        }
        return potenza <= 0 ? 0 : 2 * (re * re + im * im) / (4'800.0 * 4'800.0) / (potenza / 4'800);
    }

    void rispondi(bool suona) {
        if (mittente_.sin_port == 0) return;
        ResocontoAudio r;
        r.numero = numero_++;
        r.suona = suona;
        r.bersaglioMs = 60;
        const auto sigillato = *r.sigilla(chiave_);
        ::sendto(fd_, sigillato.data(), sigillato.size(), 0, reinterpret_cast<const sockaddr*>(&mittente_),
                 sizeof mittente_);
    }

    int pacchetti = 0;
    int rifiutati = 0;
    std::uint16_t ultimoVolume = 0;
    std::vector<float> sinistro;

private:
    Crypto::SymmetricKey chiave_;
    int fd_ = -1;
    std::uint16_t porta_ = 0;
    sockaddr_in mittente_{};
    std::uint64_t numero_ = 0;
};

// The application's environment over a test daemon, reached as the user's
// server is: the process-wide connection, the permission's reader and the
// availability all follow it.
class AudioDiSessionePulseTest : public testing::Test {
protected:
    // One daemon for the suite: the process-wide connection finds it once,
    // before any thread of it reads the environment.
    static void SetUpTestSuite() {
        demone = new PulseDaemon;
        if (demone->skipReason().empty()) ::setenv("PULSE_SERVER", demone->server().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete demone;
        demone = nullptr;
    }

    void SetUp() override {
        if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
        isolateSettings();
        strato = SystemAudioTap::condivisa();
        ASSERT_TRUE(finche([&] { return strato->pronto(); }));
        ambiente = ambienteDiProva();
        SceltaAudio::salva(SceltaAudio::altroMac, "studio");
    }
    // The captures of this test have stopped before its main queue, which
    // their notes go to, ends.
    void TearDown() override { codaCatture().sync([] {}); }

    // The application's, made now, but on the test's main queue and unguarded
    // (this test program is no guard).
    AmbienteAudioSessione ambienteDiProva() {
        auto a = AmbienteAudioSessione::predefinito();
        a.principale = &principale;
        a.creaCattura = [this]() -> std::shared_ptr<CatturaPerSessione> {
            return std::make_shared<CatturaDiSistema>(CatturaAudioTap::crea(strato));
        };
        return a;
    }

    // The main queue runs while waiting; the receiver reads on a short beat
    // and, when asked, says it plays.
    bool finche(const std::function<bool()>& condizione, bool suona = false, std::chrono::seconds limite = 10s) {
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fine) {
            principale.runUntil([] { return false; }, 50ms);
            if (ricevitore) {
                ricevitore->leggi();
                if (suona) ricevitore->rispondi(true);
            }
            if (condizione()) return true;
        }
        return false;
    }
    bool detto(const std::string& riga) const { return std::count(righe.begin(), righe.end(), riga) > 0; }
    std::shared_ptr<AudioDiSessione> nuova(const Crypto::SymmetricKey& chiave, std::uint16_t porta) {
        return AudioDiSessione::perSessione(nullptr, chiave, porta, "studio", false, ambiente,
                                            [this](const std::string& r) { righe.push_back(r); });
    }
    bool nienteDiNostro() const {
        for (const auto& row : daemon.listShort("sinks")) {
            if (row.size() > 1 && row[1].starts_with("orvanto_")) return false;
        }
        for (const auto& row : daemon.listShort("modules")) {
            if (row.size() > 1 && row[1] == "module-loopback") return false;
        }
        return true;
    }

    static inline PulseDaemon* demone = nullptr;
    PulseDaemon& daemon = *demone;
    std::shared_ptr<SystemAudioTap> strato;
    MainQueue principale;
    AmbienteAudioSessione ambiente;
    std::optional<Ricevitore> ricevitore;
    std::vector<std::string> righe;
};

TEST_F(AudioDiSessionePulseTest, TheSoundGoesToTheOtherSideWhichSilencesThisMachineWhilePlayingIt) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloTono, 44'100, "tono");
    PulseDaemon::Recorder casse(daemon, "casse.monitor");
    ASSERT_TRUE(casse.waitForLevel([](double l) { return std::abs(l - livelloTono) <= 1.0; }, 5s));
    const auto chiave = Crypto::randomKey();
    ricevitore.emplace(chiave);
    auto audio = nuova(chiave, ricevitore->porta());
    audio->videoPartito("127.0.0.1", std::nullopt);
    EXPECT_TRUE(detto("🔊 Audio: parte verso 127.0.0.1:" + std::to_string(ricevitore->porta()) +
                      " — questo Mac tace solo quando l'altro lo suona"));
    EXPECT_TRUE(detto("🔊 Audio: permesso dell'audio di sistema letto dal server audio (strada A): dato"));

    // 1 kHz arrives as 48 kHz sound, carrying the output's volume.
    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "50%"}), 0);
    const auto volumeCasse = SigilloAudio::volume(std::sqrt(0.125f));
    ASSERT_TRUE(finche([&] {
        return std::abs(int(ricevitore->ultimoVolume) - int(volumeCasse)) <= 300 && ricevitore->purezzaA1kHz() > 0.95;
    })) << "volume " << ricevitore->ultimoVolume << ", purity " << ricevitore->purezzaA1kHz();
    EXPECT_EQ(ricevitore->rifiutati, 0);
    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "100%"}), 0);

    // The other side plays it: this machine goes quiet.
    ASSERT_TRUE(finche([&] { return detto("🔇 Audio: l'altro Mac lo suona, questo Mac tace"); }, true, 10s));
    EXPECT_TRUE(casse.waitForLevel([](double l) { return l < -60; }, 5s));
    // Its reports stop: the voice is back.
    ASSERT_TRUE(finche([&] { return detto("🔊 Audio: l'altro Mac non lo suona più, la voce torna su questo Mac"); },
                       false, 5s));
    EXPECT_TRUE(casse.waitForLevel([](double l) { return std::abs(l - livelloTono) <= 1.0; }, 5s));

    audio->finisci("fine della sessione");
    audio.reset();
    EXPECT_TRUE(finche([&] { return nienteDiNostro(); }));
    EXPECT_TRUE(casse.waitForLevel([](double l) { return std::abs(l - livelloTono) <= 1.0; }, 5s));
}

// A session that starts while no sound server runs tells why once, and the
// sound goes as soon as the server comes up.
TEST_F(AudioDiSessionePulseTest, ASoundServerThatComesUpDuringTheSessionStartsTheSound) {
    daemon.stopForNow();
    ASSERT_TRUE(finche([&] { return !strato->pronto(); }));
    ambiente = ambienteDiProva();
    const auto chiave = Crypto::randomKey();
    ricevitore.emplace(chiave);
    auto audio = nuova(chiave, ricevitore->porta());
    audio->videoPartito("127.0.0.1", std::nullopt);
    audio->videoPartito("127.0.0.1", std::nullopt);
    // Two seconds of the waiting policy's looks tell nothing more.
    EXPECT_FALSE(finche([] { return false; }, false, 2s));
    EXPECT_EQ(righe, std::vector<std::string>{"🔈 Audio: resta su questo Mac — serve un server audio su questo Mac"});

    ASSERT_TRUE(daemon.startAgain()) << daemon.skipReason();
    PulseDaemon::Tone tono(daemon, 1'000, livelloTono, 44'100, "tono");
    EXPECT_TRUE(finche([&] { return ricevitore->purezzaA1kHz() > 0.95; }, false, 20s))
        << "purity " << ricevitore->purezzaA1kHz();
    EXPECT_TRUE(detto("🔊 Audio: parte verso 127.0.0.1:" + std::to_string(ricevitore->porta()) +
                      " — questo Mac tace solo quando l'altro lo suona"));
    audio->finisci("fine della sessione");
    audio.reset();
    EXPECT_TRUE(finche([&] { return nienteDiNostro(); }));
}

// A hung sound server (stopped, its socket open) holds up no session work on
// the main queue: the status line and the end of the session come at once,
// and the capture's stop runs when the server answers again.
TEST_F(AudioDiSessionePulseTest, AHungServerHoldsUpNeitherTheStatusLineNorTheEndOfTheSession) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloTono, 44'100, "tono");
    const auto chiave = Crypto::randomKey();
    ricevitore.emplace(chiave);
    std::atomic<double> piu{0};
    std::atomic<bool> statoDetto{false};
    std::shared_ptr<AudioDiSessione> audio;
    // The main queue on a thread of its own, so that a wait on it shows as a
    // task that is not answered.
    DispatchQueue coda{"prova.principale"};
    // Also when the test fails half-way: the server goes on, and the policy
    // ends on its queue.
    const AllaFine allaFine([&] {
        daemon.resume();
        coda.sync([&] { audio.reset(); });
    });
    ambiente.principale = &coda;
    ambiente.orologio = [&piu] { return secondiFermi() + piu.load(); };
    coda.sync([&] {
        audio = nuova(chiave, ricevitore->porta());
        audio->videoPartito("127.0.0.1", std::nullopt);
    });
    ASSERT_TRUE(finche([&] { return ricevitore->purezzaA1kHz() > 0.95; })) << "purity " << ricevitore->purezzaA1kHz();

    daemon.pause();
    piu = 30;
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (!statoDetto && std::chrono::steady_clock::now() < fine) {
        if (!rispondeEntro(coda, 2s, [&] {
                statoDetto = std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
                    return r.find(" pacchetti mandati, ") != std::string::npos;
                });
            }))
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(statoDetto) << "no status line while the server hangs";
    EXPECT_TRUE(rispondeEntro(coda, 2s, [&] {
        audio->finisci("fine della sessione");
        audio.reset();
    })) << "the end of the session waited for the server";
    EXPECT_TRUE(rispondeEntro(coda, 2s)) << "the main queue does not answer";

    daemon.resume();
    EXPECT_TRUE(finche([&] { return nienteDiNostro(); }));
    coda.sync([&] {
        EXPECT_TRUE(detto("🔈 Audio: si ferma — fine della sessione; l'audio resta su questo Mac"));
    });
}

} // namespace
} // namespace orvanto
