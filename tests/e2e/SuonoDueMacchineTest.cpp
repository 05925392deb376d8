// A session's sound between two simulated machines, and the tools that judge
// it: the level, frequency and gaps of a recorded tone, and the datagrams
// caught on the receiver's cable.
//
// The session: A (the sender) and B (the receiver) paired and extended as
// their users do it (DueOrvanto), each machine with its sound server and
// speakers "casse"; on A a client plays 1 kHz, and A's user chose to hear A's
// sound on B. Logs, screens and recordings are kept on a failure.

#include "support/CatturaCavo.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/MisureSuono.hpp"
#include "support/MittenteAudio.hpp"
#include "support/PaintedFrames.hpp"
#include "support/SceltaAltroMac.hpp"
#include "support/TwoMachines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <map>
#include <numbers>
#include <thread>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

std::vector<float> tonoDiProva(double hz, double dbfs, double secondi) {
    std::vector<float> campioni(static_cast<std::size_t>(48'000 * secondi));
    const double ampiezza = std::pow(10.0, dbfs / 20);
    for (std::size_t i = 0; i < campioni.size(); ++i)
        campioni[i] = static_cast<float>(ampiezza * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48'000));
    return campioni;
}

TEST(MisureSuono, ReadTheLevelAndFrequencyOfATone) {
    struct Caso {
        double hz, dbfs;
    };
    for (const Caso c : {Caso{1'000, -12}, Caso{1'000, -30.06}, Caso{440, -6}}) {
        const auto t = misureSuono::tono(tonoDiProva(c.hz, c.dbfs, 1));
        ASSERT_TRUE(t) << c.hz << " Hz at " << c.dbfs;
        EXPECT_NEAR(t->livelloDb, c.dbfs, 0.1) << c.hz << " Hz";
        EXPECT_NEAR(t->hz, c.hz, c.hz / 100) << c.dbfs << " dBFS";
    }
    EXPECT_FALSE(misureSuono::tono(std::vector<float>(48'000, 0.0f))) << "silence has no tone";
}

TEST(MisureSuono, CountTheMillisecondsMissingFromATone) {
    struct Caso {
        const char* cosa;
        std::vector<std::pair<double, double>> buchi; // start and length, ms
        float quieto;                                 // the scale of 10 ms in the middle
        std::size_t almeno, alPiu;
    };
    for (const Caso& c : {
             Caso{"a whole tone", {}, 1, 0, 0},
             Caso{"one concealed packet", {{300, 5}}, 1, 4, 6},
             Caso{"an underrun of 40 ms and a packet", {{200, 40}, {700.5, 5}}, 1, 43, 46},
             Caso{"a stretch 4.4 dB quieter", {}, 0.6f, 0, 0},
             Caso{"a stretch 8 dB quieter", {}, 0.4f, 10, 10},
         }) {
        auto campioni = tonoDiProva(1'000, -12, 1);
        for (const auto& [da, quanto] : c.buchi)
            std::fill_n(campioni.begin() + static_cast<std::ptrdiff_t>(da * 48), static_cast<std::ptrdiff_t>(quanto * 48), 0.0f);
        for (std::size_t i = 24'000; i < 24'480; ++i) campioni[i] *= c.quieto;
        const auto m = misureSuono::mancanze(campioni);
        EXPECT_EQ(m.millisecondi, 1'000u) << c.cosa;
        EXPECT_GE(m.mancanti, c.almeno) << c.cosa;
        EXPECT_LE(m.mancanti, c.alPiu) << c.cosa;
    }
}

// Two datagrams over the cable to the audio port, nobody reading it there: a
// sealed packet of a tone and the same header over the tone's plain samples.
TEST(CatturaCavo, CatchesWhatArrivesOnTheCableAndTellsSealedSoundFromPlain) {
    TwoMachines macchine(ORVANTO_SOURCE_DIR, false);
    if (!macchine.ready()) GTEST_SKIP() << macchine.failure();
    CatturaCavo cattura(macchine.receiver().inside, TwoMachines::cable, 5001);
    ASSERT_TRUE(cattura.pronta());

    const auto chiave = Crypto::randomKey();
    const auto sigillato = audioDiProva::Mittente::sigilla(7, chiave);
    std::vector<std::uint8_t> chiaro(sigillato.begin(), sigillato.begin() + 16);
    for (int i = 0; i < 480; ++i) {
        const auto v = static_cast<std::uint16_t>(audioDiProva::campioneTono(7 * 240 + i / 2));
        chiaro.push_back(static_cast<std::uint8_t>(v & 0xff));
        chiaro.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    chiaro.resize(sigillato.size());

    const int presa = socketInNetworkOf(macchine.sender().inside, AF_INET, SOCK_DGRAM);
    ASSERT_GE(presa, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_port = htons(5001);
    ::inet_pton(AF_INET, macchine.receiver().address.c_str(), &la.sin_addr);
    // One to another port first: not caught.
    sockaddr_in altra = la;
    altra.sin_port = htons(5002);
    ::sendto(presa, chiaro.data(), chiaro.size(), 0, reinterpret_cast<sockaddr*>(&altra), sizeof altra);
    for (const std::uint8_t* dati : std::initializer_list<const std::uint8_t*>{sigillato.data(), chiaro.data()})
        ::sendto(presa, dati, sigillato.size(), 0, reinterpret_cast<sockaddr*>(&la), sizeof la);
    ::close(presa);

    const auto presi = cattura.prossimi(2, 10s);
    ASSERT_EQ(presi.size(), 2u);
    for (const auto& d : presi) {
        ASSERT_EQ(d.size(), 992u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 2), "KA");
        EXPECT_EQ(d[2], 1);
    }
    EXPECT_EQ(presi[0], std::vector<std::uint8_t>(sigillato.begin(), sigillato.end()));
    const auto corpo = [](const std::vector<std::uint8_t>& d) { return std::span(d).subspan(16, 960); };
    EXPECT_LT(std::abs(correlazioneVicini(corpo(presi[0]))), 0.2);
    EXPECT_GT(correlazioneVicini(corpo(presi[1])), 0.95);
}

constexpr const char* codiceB = "6A1C0F3E-52D4-4B7A-9E21-C0FFEE5A11D0";
constexpr double livelloTono = -12;

class SuonoTraDueMacchine : public DueOrvantoProva {
protected:
    using Clock = std::chrono::steady_clock;

    SuonoTraDueMacchine() : DueOrvantoProva(true) {}

    void SetUp() override {
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        // A's user chose, for B's screen, to hear A's sound there.
        scegliAltroMac(due_->machines().folder() / "A" / "config", codiceB);
        tono_ = std::make_unique<PulseDaemon::Tone>(suonoA(), 1'000.0, livelloTono, 44'100, "lettore", 500ms);
        ASSERT_GT(tono_->pid(), 0);
        due_->startOrvanto(due_->b(), {std::string("ORVANTO_CODICE_SCHERMO=") + codiceB});
        due_->startOrvanto(due_->a());
        ASSERT_TRUE(due_->pairAndExtend());
        ASSERT_TRUE(logDice(orvantoA(), "🔊 Audio: parte verso " + due_->machines().receiver().address + ":5001 da " +
                                     due_->machines().sender().address))
            << orvantoA().log();
        ASSERT_TRUE(logDice(orvantoB(), "🔊 Audio: arriva dall'altro Mac (porta 5001)")) << orvantoB().log();
    }

    // What was recorded, as sound files beside the logs.
    void raccontaAltro() override {
        const auto cartella = due_->keep();
        for (const auto& [nome, campioni] : registrazioni_) misureSuono::scriviWav(cartella / (nome + ".wav"), campioni);
    }
    void rilascia() override { tono_.reset(); }

    PulseDaemon& suonoA() { return *due_->machines().sender().sound; }
    PulseDaemon& suonoB() { return *due_->machines().receiver().sound; }

    static bool logDice(MachineProcess& p, const std::string& testo, Clock::duration limite = 30s) {
        return TwoMachines::waitUntil([&] { return p.log().find(testo) != std::string::npos; }, limite);
    }

    // `durata` of a monitor, kept under `nome` for a failure's report.
    std::vector<float> registra(PulseDaemon::Recorder& r, const std::string& nome, std::chrono::milliseconds durata) {
        auto campioni = r.nextSamples(durata).value_or(std::vector<float>{});
        registrazioni_[nome] = campioni;
        return campioni;
    }

    // The tone on a monitor, once it reads `livello` ±1 dB (a sound that
    // moves on takes a moment), within 10 s; none when it never does.
    std::optional<misureSuono::Tono> tonoA(PulseDaemon::Recorder& r, const std::string& nome, double livello) {
        std::optional<misureSuono::Tono> t;
        const auto fine = Clock::now() + 10s;
        do t = misureSuono::tono(registra(r, nome, 500ms));
        while ((!t || std::abs(t->livelloDb - livello) > 1) && Clock::now() < fine);
        return t;
    }

    // A quiet monitor: once a window of it reads silent within 5 s (what
    // it buffered before is read away), whether the next 500 ms have no tone.
    bool quieto(PulseDaemon::Recorder& r, const std::string& nome) {
        if (!r.waitForLevel([](double l) { return l < -60; }, 5s)) return false;
        return !misureSuono::tono(registra(r, nome, 500ms));
    }

    // How long after `da` a monitor first has the tone in a 50 ms window.
    static std::optional<Clock::duration> tornaIlTono(PulseDaemon::Recorder& r, Clock::time_point da,
                                                      Clock::duration limite) {
        while (Clock::now() < da + limite + 1s)
            if (const auto l = r.nextLevel(50ms); l && *l > livelloTono - 3) return Clock::now() - da;
        return std::nullopt;
    }

    // The sink A's session moved the tone to: A's only sink besides its speakers.
    std::string sinkDellaSessione() {
        for (const auto& riga : suonoA().listShort("sinks"))
            if (riga.size() > 1 && riga[1] != "casse") return riga[1];
        return {};
    }

    // The frame number B's window shows now.
    std::optional<std::uint32_t> numeroSuB() {
        const PixelRect schermo = due_->b().screen().screen();
        const PixelRect mostrato = fittedRect(due_->extension().rect.width, due_->extension().rect.height, schermo);
        const Picture p = due_->b().screen().grab(mostrato);
        if (p.empty()) return std::nullopt;
        return FrameStrip::read(p, {0, 0, mostrato.width, mostrato.height}, due_->extension().rect.height);
    }

    std::unique_ptr<PulseDaemon::Tone> tono_;
    std::map<std::string, std::vector<float>> registrazioni_;
};

TEST_F(SuonoTraDueMacchine, PlaysOnTheReceiverSealedAndWholeWhileTheSenderIsQuietUntilTheReceiverEnds) {
    // On B at the level played on A; 18 dB lower with A's speakers at 50 %.
    PulseDaemon::Recorder suB(suonoB(), "casse.monitor");
    auto t = tonoA(suB, "B-casse", livelloTono);
    ASSERT_TRUE(t) << "no tone on B's speakers";
    EXPECT_NEAR(t->livelloDb, livelloTono, 1);
    EXPECT_NEAR(t->hz, 1'000, 10);
    ASSERT_EQ(suonoA().pactl({"set-sink-volume", "casse", "32768"}), 0);
    t = tonoA(suB, "B-casse-a-meta", livelloTono - 18.06);
    ASSERT_TRUE(t) << "no tone on B's speakers with A's at 50 %";
    EXPECT_NEAR(t->livelloDb, livelloTono - 18.06, 1);
    ASSERT_EQ(suonoA().pactl({"set-sink-volume", "casse", "65536"}), 0);
    ASSERT_TRUE(tonoA(suB, "B-casse-di-nuovo", livelloTono));

    // A is quiet: it said so, and its speakers' monitor is silent.
    EXPECT_TRUE(logDice(orvantoA(), "🔇 Audio: l'altro Mac lo suona, questo Mac tace")) << orvantoA().log();
    PulseDaemon::Recorder suA(suonoA(), "casse.monitor");
    EXPECT_TRUE(quieto(suA, "A-casse")) << "A's speakers play the tone";

    // What travels on B's cable to the audio port is sealed.
    CatturaCavo cattura(due_->machines().receiver().inside, TwoMachines::cable, 5001);
    ASSERT_TRUE(cattura.pronta());
    const auto presi = cattura.prossimi(50, 10s);
    ASSERT_EQ(presi.size(), 50u);
    std::optional<std::uint64_t> prima;
    for (const auto& d : presi) {
        ASSERT_EQ(d.size(), 992u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 2), "KA");
        EXPECT_EQ(d[2], 1);
        std::uint64_t contatore = 0;
        for (int i = 4; i < 12; ++i) contatore = contatore << 8 | d[static_cast<std::size_t>(i)];
        if (prima) {
            EXPECT_GT(contatore, *prima);
        }
        prima = contatore;
        EXPECT_LT(std::abs(correlazioneVicini(std::span(d).subspan(16, 960))), 0.2) << "a body reads as sound";
    }

    // A minute of it: under 1 % concealed or missing, the screen still moving.
    TestPainter pittore(due_->machines().sender().display->name(), due_->extension().rect);
    ASSERT_TRUE(pittore.ready()) << pittore.failure();
    pittore.start(30);
    std::optional<std::uint32_t> numeroPrima;
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return (numeroPrima = numeroSuB()).has_value(); }, 20s))
        << "B's window shows no painted frame";
    // Meanwhile what A's session sink received, and how late a thread that
    // sleeps 5 ms at a time wakes: when the machine broke the test's own
    // tone up on A, or held a thread longer than the jitter buffer's 60 ms,
    // a minute over 1 % says nothing of the session.
    PulseDaemon::Recorder fonte(suonoA(), sinkDellaSessione() + ".monitor");
    std::thread ascoltaFonte([&] { registra(fonte, "A-sessione-minuto", 61s); });
    std::atomic<bool> finito{false};
    Clock::duration tenuto{};
    std::thread sonda([&] {
        while (!finito) {
            const auto previsto = Clock::now() + 5ms;
            std::this_thread::sleep_until(previsto);
            tenuto = std::max(tenuto, Clock::now() - previsto);
        }
    });
    const auto minuto = registra(suB, "B-casse-minuto", 60s);
    finito = true;
    sonda.join();
    ascoltaFonte.join();
    ASSERT_EQ(minuto.size(), 60u * 48'000);
    const auto m = misureSuono::mancanze(minuto);
    const auto daA = misureSuono::mancanze(registrazioni_["A-sessione-minuto"]);
    const auto tenutoMs = std::chrono::duration_cast<std::chrono::milliseconds>(tenuto).count();
    const bool troppoCarica = daA.mancanti > 0 || tenuto >= 60ms;
    if (!troppoCarica || m.frazione() < 0.01) {
        EXPECT_LT(m.frazione(), 0.01) << m.mancanti << " ms of " << m.millisecondi << " concealed or missing";
    } else {
        std::cout << "[ SKIPPED  ] the minute's continuity: a machine too loaded (the tone broke up on A itself for "
                  << daA.mancanti << " ms, a thread held up to " << tenutoMs << " ms); B missed " << m.mancanti
                  << " ms" << std::endl;
    }
    std::optional<std::uint32_t> numeroDopo;
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return (numeroDopo = numeroSuB()) && *numeroDopo > *numeroPrima; }, 10s))
        << "B's screen stopped at frame " << *numeroPrima;
    pittore.stop();

    // B ends: its last report gives A its sound back at once.
    suA.nextLevel(50ms);
    const auto segnale = Clock::now();
    orvantoB().signal(SIGTERM);
    const auto dopo = tornaIlTono(suA, segnale, 1s);
    ASSERT_TRUE(dopo) << "A's speakers stay quiet after B ended";
    EXPECT_LE(*dopo, 1s + 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(*dopo).count() << " ms";
}

TEST_F(SuonoTraDueMacchine, AKilledReceiverGivesTheSenderItsSoundBackWithinFiveSeconds) {
    ASSERT_TRUE(logDice(orvantoA(), "🔇 Audio: l'altro Mac lo suona, questo Mac tace")) << orvantoA().log();
    PulseDaemon::Recorder suA(suonoA(), "casse.monitor");
    ASSERT_TRUE(quieto(suA, "A-casse")) << "A's speakers play while B plays";
    const auto segnale = Clock::now();
    orvantoB().signal(SIGKILL);
    const auto dopo = tornaIlTono(suA, segnale, 5s);
    ASSERT_TRUE(dopo) << "A's speakers stay quiet after B was killed";
    EXPECT_LE(*dopo, 5s + 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(*dopo).count() << " ms";
}

// Nothing of A's session may stay in A's sound server: only what its own
// start loaded.
TEST_F(SuonoTraDueMacchine, AKilledSenderLeavesItsSpeakersPlayingAndItsSoundServerAsItWas) {
    ASSERT_TRUE(logDice(orvantoA(), "🔇 Audio: l'altro Mac lo suona, questo Mac tace")) << orvantoA().log();
    PulseDaemon::Recorder suA(suonoA(), "casse.monitor");
    ASSERT_TRUE(quieto(suA, "A-casse")) << "A's speakers play while B plays";
    const auto segnale = Clock::now();
    orvantoA().signal(SIGKILL);
    const auto dopo = tornaIlTono(suA, segnale, 3s);
    ASSERT_TRUE(dopo) << "A's speakers stay quiet after A was killed";
    EXPECT_LE(*dopo, 3s + 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(*dopo).count() << " ms";

    std::vector<std::string> moduli;
    for (const auto& riga : suonoA().listShort("modules"))
        if (riga.size() > 1) moduli.push_back(riga[1]);
    EXPECT_EQ(moduli, (std::vector<std::string>{"module-native-protocol-unix", "module-stream-restore",
                                                "module-device-restore", "module-cli-protocol-unix",
                                                "module-null-sink"}));
    EXPECT_EQ(suonoA().listShort("sinks").size(), 1u);
    EXPECT_TRUE(logDice(orvantoB(), "🔈 Audio: non arriva più — da 2 s non arrivano pacchetti", 10s)) << orvantoB().log();
}

} // namespace
} // namespace orvanto
