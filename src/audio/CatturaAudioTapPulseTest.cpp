// The capture manager on a real PulseAudio daemon: "casse" the default null
// sink at 44.1 kHz, a client playing 1 kHz at −9 dBFS.
#include "audio/CatturaAudioTap.hpp"

#include "audio/GuardiaAudio.hpp"
#include "audio/PuliziaAvanzi.hpp"
#include "audio/SessioneAudio.hpp"
#include "platform/audio/TestAudioEvents.hpp"
#include "platform/log/Log.hpp"
#include "support/PulseDaemon.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cmath>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <numbers>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Esito = CatturaAudioTap::Esito;

constexpr double livelloDelTono = -9.0;

// Polls `condizione` until it holds or `limite` passes; each poll runs pactl,
// slow to start from an instrumented process.
bool entro(const std::function<bool()>& condizione, std::chrono::steady_clock::duration limite = 20s) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A process's (or a thread's) state letter, 'Z' for one that ended, and
// its parent; none once it is reaped.
struct Stato {
    char lettera = 0;
    pid_t genitore = 0;
};
std::optional<Stato> stato(const std::filesystem::path& cartella) {
    std::ifstream stat(cartella / "stat");
    std::string riga;
    if (!std::getline(stat, riga) || riga.rfind(')') == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream campi(riga.substr(riga.rfind(')') + 2));
    Stato s;
    campi >> s.lettera >> s.genitore;
    return s;
}

std::filesystem::path cartellaDi(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// The live guards that `genitore` started.
std::set<pid_t> guardieDi(pid_t genitore) {
    std::set<pid_t> guardie;
    for (const auto& voce : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = 0;
        const std::string nome = voce.path().filename().string();
        if (std::from_chars(nome.data(), nome.data() + nome.size(), pid).ec != std::errc()) {
            continue;
        }
        const auto s = stato(voce.path());
        // Read through the stream, not its buffer: a process that ends meanwhile fails the read, and only the
        // stream turns that into reading nothing.
        std::ifstream cmdline(voce.path() / "cmdline");
        std::ostringstream letti;
        letti << cmdline.rdbuf();
        const std::string argomenti = letti.str();
        if (s && s->genitore == genitore && s->lettera != 'Z' &&
            argomenti.find(GuardiaAudio::argomento) != std::string::npos) {
            guardie.insert(pid);
        }
    }
    return guardie;
}

// Ended as a whole, so that its parent can reap it (or reaped already): a
// main thread that ended shows 'Z' while the other threads still go down.
bool finito(pid_t pid) {
    std::error_code errore;
    std::vector<char> lettere;
    for (std::filesystem::directory_iterator voce(cartellaDi(pid) / "task", errore), fine; !errore && voce != fine;
         voce.increment(errore)) {
        if (const auto s = stato(voce->path())) {
            lettere.push_back(s->lettera);
        }
    }
    return lettere.empty() || (lettere.size() == 1 && lettere.front() == 'Z');
}

// The 48 kHz left channel that the capture delivers, on its IO thread.
class Ascoltatore {
public:
    ConsegnaAudio::SuBlocco consegna() {
        return [this](const float* s, const float*, int quanti) {
            std::lock_guard lock(mutex_);
            campioni_.insert(campioni_.end(), s, s + quanti);
            if (campioni_.size() > 96'000) {
                campioni_.erase(campioni_.begin(), campioni_.end() - 48'000);
            }
            totale_ += quanti;
            cv_.notify_all();
        };
    }

    struct Misura {
        double livello; // dBFS, peak of the sine of the same power
        double purezza; // share of the power at 1 kHz
    };

    // The next 100 ms that arrive.
    std::optional<Misura> misura() {
        std::unique_lock lock(mutex_);
        const std::int64_t voluti = totale_ + 4'800;
        if (!cv_.wait_for(lock, 5s, [&] { return totale_ >= voluti; })) {
            return std::nullopt;
        }
        const std::size_t n = 4'800;
        const float* x = campioni_.data() + campioni_.size() - n;
        double potenza = 0, re = 0, im = 0;
        for (std::size_t i = 0; i < n; ++i) {
            potenza += static_cast<double>(x[i]) * x[i];
            const double w = 2 * std::numbers::pi * 1'000 * static_cast<double>(i) / 48'000;
            re += x[i] * std::cos(w);
            im += x[i] * std::sin(w);
        }
        potenza /= n;
        const double tono = 2 * (re * re + im * im) / (static_cast<double>(n) * n);
        return Misura{potenza <= 0 ? -200.0 : 10 * std::log10(2 * potenza), potenza <= 0 ? 0.0 : tono / potenza};
    }

    // Waits for 100 ms windows of the tone at its level.
    bool sentoIlTono() {
        for (int i = 0; i < 40; ++i) {
            const auto m = misura();
            if (m && std::abs(m->livello - livelloDelTono) <= 0.5 && m->purezza > 0.99) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<float> campioni_;
    std::int64_t totale_ = 0;
};

// A capturing program for the crash rows: started muted, it says "pronto"
// and waits to be killed; each line on its input stops it and starts it
// again (muted, "pronto" again).
int catturaFiglia(const std::string& server) {
    // Standard output is the line protocol with the test: the log goes to standard error.
    Log::setOutput([](std::string_view riga) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(riga.size()), riga.data());
    });
    auto strato = SystemAudioTap::pulse(server);
    if (!entro([&] { return strato->pronto(); })) {
        return 1;
    }
    auto cattura = CatturaAudioTap::crea(strato, Clock::steady(), GuardiaAudio::processo(server, ownExecutable()));
    const auto avviaMuta = [&] {
        std::promise<Esito> avviata, zittita;
        cattura->avvia([](const float*, const float*, int) {}, [&](const Esito& e) { avviata.set_value(e); });
        if (!avviata.get_future().get().ok()) {
            return false;
        }
        cattura->zittisci(true, [&](const Esito& e) { zittita.set_value(e); });
        if (!zittita.get_future().get().ok()) {
            return false;
        }
        std::puts("pronto");
        std::fflush(stdout);
        return true;
    };
    if (!avviaMuta()) {
        return 1;
    }
    // Each line on its input: stopped and started again.
    for (std::string riga; std::getline(std::cin, riga);) {
        cattura->ferma();
        if (!avviaMuta()) {
            return 1;
        }
    }
    for (;;) {
        ::pause();
    }
}

// A copy of this program, as after an upgrade: its own file removed, it
// starts its guard and says the result, then that guard's pid.
int guardiaSenzaFile(const std::string& server) {
    std::error_code errore;
    std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe", errore), errore);
    if (errore) {
        return 1;
    }
    auto guardia = GuardiaAudio::processo(server);
    const int esito = guardia->assicura();
    const auto guardie = guardieDi(::getpid());
    std::printf("%d %d\n", esito, guardie.size() == 1 ? *guardie.begin() : -1);
    std::fflush(stdout);
    return 0;
}

// This test program is its own guard, as the application is: run again
// with the guard's argument it is one, before any test starts.
const int entrata = [] {
    std::ifstream riga("/proc/self/cmdline");
    const std::string testo((std::istreambuf_iterator<char>(riga)), std::istreambuf_iterator<char>());
    std::vector<std::string> argomenti;
    for (std::size_t i = 0; i < testo.size();) {
        const auto fine = testo.find('\0', i);
        argomenti.push_back(testo.substr(i, fine - i));
        i = fine == std::string::npos ? testo.size() : fine + 1;
    }
    if (argomenti.size() > 1 && argomenti[1] == GuardiaAudio::argomento) {
        GuardiaAudio::esegui({argomenti.begin() + 1, argomenti.end()});
    }
    if (const char* server = std::getenv("ORVANTO_CATTURA_FIGLIA")) {
        std::_Exit(catturaFiglia(server));
    }
    if (const char* server = std::getenv("ORVANTO_GUARDIA_SENZA_FILE")) {
        std::_Exit(guardiaSenzaFile(server));
    }
    return 0;
}();

// The real connection, with a pause of the test's own before chosen calls:
// it lets two users of the server interleave where a test needs them to.
class StratoConPausa final : public SystemAudioTap {
public:
    using Pausa = std::function<void()>;
    explicit StratoConPausa(std::shared_ptr<SystemAudioTap> vero) : vero_(std::move(vero)) {
        gettone_ = vero_->ascolta([this](EventoAudio e, std::uint32_t indice) { suona(e, indice); });
    }
    ~StratoConPausa() override { vero_->smettiDiAscoltare(gettone_); }

    Pausa primaDiSpostare;    // before each move
    Pausa dopoAverLettoClienti; // after each client list, before it is returned

    bool pronto() const override { return vero_->pronto(); }
    std::optional<std::uint32_t> mioClient() override { return vero_->mioClient(); }
    std::optional<UscitaAudio> uscitaPredefinita() override { return vero_->uscitaPredefinita(); }
    std::vector<SinkAudio> sinks() override { return vero_->sinks(); }
    std::optional<std::vector<SorgenteAudio>> sorgenti() override { return vero_->sorgenti(); }
    std::vector<FlussoAudio> flussi() override { return vero_->flussi(); }
    std::optional<std::vector<std::uint32_t>> clienti() override {
        auto c = vero_->clienti();
        if (dopoAverLettoClienti) {
            dopoAverLettoClienti();
        }
        return c;
    }
    int caricaModulo(const std::string& nome, const std::string& argomenti, std::uint32_t& indice) override {
        return vero_->caricaModulo(nome, argomenti, indice);
    }
    int scaricaModulo(std::uint32_t indice) override { return vero_->scaricaModulo(indice); }
    int spostaFlusso(std::uint32_t flusso, std::uint32_t sink) override {
        if (primaDiSpostare) {
            primaDiSpostare();
        }
        return vero_->spostaFlusso(flusso, sink);
    }
    std::optional<std::vector<RicordoFlusso>> ricordi() override { return vero_->ricordi(); }
    int scriviRicordo(const RicordoFlusso& ricordo) override { return vero_->scriviRicordo(ricordo); }
    int cancellaRicordo(const std::string& nome) override { return vero_->cancellaRicordo(nome); }
    int apriRegistrazione(const std::string& sorgente, int frequenza, Blocco blocco,
                          std::unique_ptr<FlussoRegistrazione>& flusso) override {
        return vero_->apriRegistrazione(sorgente, frequenza, std::move(blocco), flusso);
    }
    int apriRiproduzione(AudioOutput& uscita, std::function<void()> suCambio,
                         std::unique_ptr<FlussoRiproduzione>& flusso) override {
        return vero_->apriRiproduzione(uscita, std::move(suCambio), flusso);
    }

private:
    std::shared_ptr<SystemAudioTap> vero_;
    AscoltiAudio::Gettone gettone_ = 0;
};

class CatturaAudioTapPulseTest : public testing::Test {
protected:
    void SetUp() override {
        if (!daemon.skipReason().empty()) {
            GTEST_SKIP() << daemon.skipReason();
        }
        ASSERT_TRUE(daemon.setDefaultSource("micro.monitor"));
        strato = SystemAudioTap::pulse(daemon.server());
        eventi = std::make_unique<AudioEvents>(*strato);
        // Its first "pronto" may come before the listener: the cached state tells.
        ASSERT_TRUE(entro([&] { return strato->pronto(); }));
        cattura = CatturaAudioTap::crea(strato, Clock::steady(), GuardiaAudio::processo(daemon.server(), ownExecutable()));
        cattura->suNota = [this](const std::string& n) {
            std::lock_guard lock(mutex);
            note.push_back(n);
        };
        cattura->suUscita = [this](const CatturaAudioTap::Uscita& u) {
            std::lock_guard lock(mutex);
            ultimaUscita = u;
        };
    }

    void TearDown() override {
        if (HasFailure()) {
            std::string flussi;
            daemon.pactl({"list", "short", "sink-inputs"}, &flussi);
            std::lock_guard lock(mutex);
            for (const auto& n : note) {
                std::cerr << "nota: " << n << "\n";
            }
            std::cerr << "sink inputs:\n" << flussi;
        }
        // Stopped first: a queued event may still hold the manager, and the
        // capture must not deliver into this fixture once it is gone.
        if (cattura) {
            cattura->ferma();
        }
        const auto guardie = guardieDi(::getpid());
        cattura.reset();
        eventi.reset();
        strato.reset();
        // No guard outlives the capture that started it.
        for (const pid_t guardia : guardie) {
            EXPECT_TRUE(entro([&] { return finito(guardia); })) << "the guard " << guardia << " still runs";
        }
    }

    Esito avvia() {
        std::promise<Esito> fatto;
        cattura->avvia(ascoltatore.consegna(), [&](const Esito& e) { fatto.set_value(e); });
        return fatto.get_future().get();
    }
    Esito zittisci(bool muto) {
        std::promise<Esito> fatto;
        cattura->zittisci(muto, [&](const Esito& e) { fatto.set_value(e); });
        return fatto.get_future().get();
    }

    std::string sinkDiSessione() const {
        for (const auto& row : daemon.listShort("sinks")) {
            if (row.size() > 1 && row[1].starts_with(SessioneAudio::prefisso(::getpid()))) {
                return row[1];
            }
        }
        return {};
    }
    bool notaCon(const std::string& testo) {
        std::lock_guard lock(mutex);
        for (const auto& n : note) {
            if (n.find(testo) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    int moduli(const std::string& nome) const {
        int quanti = 0;
        for (const auto& row : daemon.listShort("modules")) {
            quanti += row.size() > 1 && row[1] == nome;
        }
        return quanti;
    }
    // The sink the tone client's stream plays on.
    std::string sinkDelTono(const std::string& client = "tono") const {
        return daemon.sinkOfInput(daemon.inputOfClient(client));
    }

    PulseDaemon daemon{{{"casse", 44'100, 2}, {"micro", 44'100, 2}}, "casse"};
    std::shared_ptr<SystemAudioTap> strato;
    std::unique_ptr<AudioEvents> eventi;
    std::shared_ptr<CatturaAudioTap> cattura;
    Ascoltatore ascoltatore;
    std::mutex mutex;
    std::vector<std::string> note;
    CatturaAudioTap::Uscita ultimaUscita;
};

TEST_F(CatturaAudioTapPulseTest, CapturesTheToneAndTheUserStillHearsIt) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(avvia(), Esito::riuscito());
    EXPECT_TRUE(ascoltatore.sentoIlTono());
    const std::string sessione = sinkDiSessione();
    ASSERT_FALSE(sessione.empty());
    EXPECT_EQ(sinkDelTono(), sessione);
    PulseDaemon::Recorder casse(daemon, "casse.monitor");
    EXPECT_TRUE(casse.waitForLevel([](double l) { return std::abs(l - livelloDelTono) <= 1.0; }, 5s));
    EXPECT_EQ(cattura->conti().frequenzaIngresso, 44'100);
}

// A fresh null sink renders its first period at its 2 s maximum latency:
// the capture's first block comes that late, and is no stall.
TEST_F(CatturaAudioTapPulseTest, AFreshSessionSinksLateFirstBlockIsNoStall) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(entro([&] { return cattura->conti().blocchi > 0; }, 10s));
    EXPECT_EQ(cattura->conti().rifacimenti, 0);
    EXPECT_FALSE(notaCon("i blocchi non arrivano più"));
}

TEST_F(CatturaAudioTapPulseTest, MutingSilencesTheOutputButNotTheCapture) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(avvia(), Esito::riuscito());
    PulseDaemon::Recorder casse(daemon, "casse.monitor");
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    EXPECT_TRUE(casse.waitForLevel([](double l) { return l < -60; }, 5s));
    EXPECT_TRUE(ascoltatore.sentoIlTono());
    ASSERT_EQ(zittisci(false), Esito::riuscito());
    EXPECT_TRUE(casse.waitForLevel([](double l) { return std::abs(l - livelloDelTono) <= 1.0; }, 5s));
}

TEST_F(CatturaAudioTapPulseTest, ANewStreamIsMovedAndOneMovedBackStays) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    const std::string sessione = sinkDiSessione();
    PulseDaemon::Tone primo(daemon, 1'000, livelloDelTono, 44'100, "primo");
    EXPECT_TRUE(entro([&] { return sinkDelTono("primo") == sessione; }));
    ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(daemon.inputOfClient("primo")), "casse"}), 0);
    PulseDaemon::Tone secondo(daemon, 1'000, livelloDelTono, 44'100, "secondo");
    EXPECT_TRUE(entro([&] { return sinkDelTono("secondo") == sessione; }));
    cattura->aspetta();
    EXPECT_EQ(sinkDelTono("primo"), "casse");
}

TEST_F(CatturaAudioTapPulseTest, FollowsTheDefaultOutputAndComesBackWhenItGoes) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(ascoltatore.sentoIlTono());
    ASSERT_TRUE(daemon.addNullSink({"cuffie", 48'000, 2}));
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    PulseDaemon::Recorder cuffie(daemon, "cuffie.monitor");
    EXPECT_TRUE(cuffie.waitForLevel([](double l) { return std::abs(l - livelloDelTono) <= 1.0; }, 5s));
    EXPECT_TRUE(entro([&] { return notaCon("audio: rifatta la cattura (uscita di serie cambiata)"); }));
    const auto indiceCuffie = static_cast<std::uint32_t>(daemon.sinkIndex("cuffie"));
    EXPECT_TRUE(entro([&] {
        std::lock_guard lock(mutex);
        return ultimaUscita.dispositivo == indiceCuffie + 1;
    }));
    EXPECT_TRUE(ascoltatore.sentoIlTono());

    for (const auto& row : daemon.listShort("modules")) {
        if (row.size() > 2 && row[2].find("sink_name=cuffie") != std::string::npos) {
            ASSERT_EQ(daemon.pactl({"unload-module", row[0]}), 0);
        }
    }
    PulseDaemon::Recorder casse(daemon, "casse.monitor");
    EXPECT_TRUE(casse.waitForLevel([](double l) { return std::abs(l - livelloDelTono) <= 1.0; }, 5s));
    const auto indiceCasse = static_cast<std::uint32_t>(daemon.sinkIndex("casse"));
    EXPECT_TRUE(entro([&] { return cattura->uscita().dispositivo == indiceCasse + 1; }));
}

TEST_F(CatturaAudioTapPulseTest, OurOwnSinkAsTheDefaultMakesNoLoop) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(ascoltatore.sentoIlTono());
    const auto indiceCasse = static_cast<std::uint32_t>(daemon.sinkIndex("casse"));
    ASSERT_TRUE(daemon.setDefaultSink(sinkDiSessione()));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::uscitaPredefinita));
    cattura->aspetta();
    EXPECT_EQ(cattura->uscita().dispositivo, indiceCasse + 1);
    PulseDaemon::Recorder casse(daemon, "casse.monitor");
    // A loop would pile the tone up on itself: no block is louder than the
    // tone, and the tone still comes. A loaded machine may drop part of a
    // block, which only lowers that block's level.
    bool sentito = false;
    for (int i = 0; i < 10; ++i) {
        const auto livello = casse.nextLevel();
        ASSERT_TRUE(livello);
        if (i >= 3) {
            EXPECT_LE(*livello, livelloDelTono + 1.0) << i;
            sentito = sentito || std::abs(*livello - livelloDelTono) <= 1.0;
        }
    }
    EXPECT_TRUE(sentito);
}

TEST_F(CatturaAudioTapPulseTest, TheVolumeMatchesTheServersScale) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(daemon.pactl({"set-sink-volume", "casse", "50%"}), 0);
    EXPECT_TRUE(entro([&] {
        const auto v = cattura->uscita().volume;
        return v && std::abs(*v - 0.354f) <= 0.01f;
    }));
}

TEST_F(CatturaAudioTapPulseTest, ComesBackAfterAServerRestartAndAnOutsideUnload) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(daemon.restart());
    ASSERT_TRUE(eventi->waitFor(EventoAudio::pronto));
    EXPECT_TRUE(entro([&] { return notaCon("il server audio è ripartito"); }));
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    EXPECT_TRUE(ascoltatore.sentoIlTono());

    const std::string prima = sinkDiSessione();
    for (const auto& row : daemon.listShort("modules")) {
        if (row.size() > 2 && row[2].find("sink_name=" + prima) != std::string::npos) {
            ASSERT_EQ(daemon.pactl({"unload-module", row[0]}), 0);
        }
    }
    EXPECT_TRUE(entro([&] {
        const auto s = sinkDiSessione();
        return !s.empty() && s != prima;
    }));
    EXPECT_TRUE(ascoltatore.sentoIlTono());
    // Capture never moves: the microphone (here "micro"'s monitor) is never recorded.
    EXPECT_EQ(daemon.recordersOn("micro.monitor"), 0);
}

TEST_F(CatturaAudioTapPulseTest, StoppingRestoresEverythingAndStoresNothing) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    ASSERT_EQ(zittisci(false), Esito::riuscito());
    cattura->ferma();
    EXPECT_EQ(sinkDelTono(), "casse");
    EXPECT_TRUE(sinkDiSessione().empty());
    EXPECT_EQ(moduli("module-loopback"), 0);

    // What the server stored lets a fresh loopback and the client's next
    // stream come up unmuted on the output, and follow it.
    tono.stop();
    ASSERT_EQ(daemon.pactl({"load-module", "module-loopback", "source=micro.monitor", "sink=casse"}), 0);
    std::string muti;
    daemon.pactl({"list", "sink-inputs"}, &muti);
    EXPECT_EQ(muti.find("Mute: yes"), std::string::npos) << muti;
    PulseDaemon::Tone ancora(daemon, 1'000, livelloDelTono, 44'100, "tono");
    EXPECT_TRUE(entro([&] { return sinkDelTono() == "casse"; }));
    ASSERT_TRUE(daemon.addNullSink({"cuffie", 48'000, 2}));
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    EXPECT_TRUE(entro([&] { return sinkDelTono() == "cuffie"; }));
}

// What the server stores for streams, by key, read through its extension.
std::map<std::string, RicordoFlusso> ricordiDi(SystemAudioTap& strato) {
    std::map<std::string, RicordoFlusso> perNome;
    for (auto& r : strato.ricordi().value_or(std::vector<RicordoFlusso>{})) {
        perNome.emplace(r.nome, std::move(r));
    }
    return perNome;
}

std::string testoDi(const std::map<std::string, RicordoFlusso>& ricordi) {
    std::string testo;
    for (const auto& [nome, r] : ricordi) {
        testo += nome + " → «" + r.dispositivo + "»" + (r.muto ? " muto" : "") +
                 (r.volume.empty() ? "" : " volume") + "\n";
    }
    return testo;
}

// A session moves the user's streams, loads and reloads its loopback, and
// one stream ends while moved: what the server stored is as it was.
TEST_F(CatturaAudioTapPulseTest, TheServersStoredStreamStateIsAsBeforeTheSession) {
    ASSERT_TRUE(daemon.addNullSink({"cuffie", 48'000, 2}));
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    std::optional<PulseDaemon::Tone> breve;
    breve.emplace(daemon, 1'000, livelloDelTono, 44'100, "breve");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0 && daemon.inputOfClient("breve") >= 0; }));
    // The user chose "cuffie" for the tone, then made it the output.
    ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(daemon.inputOfClient("tono")), "cuffie"}), 0);
    ASSERT_TRUE(daemon.setDefaultSink("cuffie"));
    ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(daemon.inputOfClient("breve")), "cuffie"}), 0);
    // The reader reads: the user's choice is there.
    std::map<std::string, RicordoFlusso> prima;
    ASSERT_TRUE(entro([&] {
        prima = ricordiDi(*strato);
        return std::any_of(prima.begin(), prima.end(), [](const auto& e) { return e.second.dispositivo == "cuffie"; });
    }, 5s)) << testoDi(prima);

    ASSERT_EQ(avvia(), Esito::riuscito());
    const std::string sessione = sinkDiSessione();
    ASSERT_TRUE(entro([&] { return sinkDelTono() == sessione && sinkDelTono("breve") == sessione; }));
    breve.reset();
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("breve") < 0; }));
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    ASSERT_EQ(zittisci(false), Esito::riuscito());
    cattura->ferma();
    EXPECT_EQ(sinkDelTono(), "cuffie");
    const auto dopo = ricordiDi(*strato);
    EXPECT_EQ(dopo, prima) << "before:\n" << testoDi(prima) << "after:\n" << testoDi(dopo);
}

TEST_F(CatturaAudioTapPulseTest, ALeftoverSinkOfADepartedOwnerIsRestored) {
    ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=orvanto_1_1",
                            "sink_properties=orvanto.proprietario.client=9999"}),
              0);
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(daemon.inputOfClient("tono")), "orvanto_1_1"}), 0);
    ASSERT_EQ(avvia(), Esito::riuscito());
    EXPECT_EQ(daemon.sinkIndex("orvanto_1_1"), -1);
    EXPECT_EQ(sinkDelTono(), sinkDiSessione());
}

TEST_F(CatturaAudioTapPulseTest, ALeftoverIsGoneOnceTheConnectionComesUpWithoutACapture) {
    ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=orvanto_1_1",
                            "sink_properties=orvanto.proprietario.client=9999"}),
              0);
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(daemon.inputOfClient("tono")), "orvanto_1_1"}), 0);

    // A connection of its own, as at launch: not up yet when the clean-up
    // starts. The fixture's goes first: libpulse's recycled buffers, shared
    // by two connections of one process, are a data race to ThreadSanitizer
    // (libpulse is not instrumented), and the application has one.
    cattura.reset();
    eventi.reset();
    strato.reset();
    PuliziaAvanzi pulizia(SystemAudioTap::pulse(daemon.server()));
    EXPECT_TRUE(entro([&] { return daemon.sinkIndex("orvanto_1_1") == -1; }));
    EXPECT_EQ(sinkDelTono(), "casse");
}

TEST_F(CatturaAudioTapPulseTest, OurSinkIsALeftoverOnceTheServerDropsUsAndIsRestoredAtTheReconnect) {
    const auto noi = strato->mioClient();
    ASSERT_TRUE(noi);
    ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=orvanto_1_1",
                            "sink_properties=orvanto.proprietario.client=" + std::to_string(*noi)}),
              0);
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(daemon.pactl({"move-sink-input", std::to_string(daemon.inputOfClient("tono")), "orvanto_1_1"}), 0);
    PuliziaAvanzi pulizia(strato);
    pulizia.aspetta();
    ASSERT_NE(daemon.sinkIndex("orvanto_1_1"), -1); // its owner is still here

    ASSERT_TRUE(daemon.killClient(*noi));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::perso));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::pronto));
    EXPECT_TRUE(entro([&] { return daemon.sinkIndex("orvanto_1_1") == -1; }));
    EXPECT_EQ(sinkDelTono(), "casse");
}

// The clean-up at a reconnect is held just before it moves the tone back,
// until the capture has moved it onto its new sink (or 2 s have passed):
// acting then on what it listed before, it would take the tone off the new
// session sink for good.
TEST_F(CatturaAudioTapPulseTest, AReconnectWithALiveCaptureKeepsTheStreamOnTheNewSessionSink) {
    PulseDaemon::Tone tono(daemon, 1'000, livelloDelTono, 44'100, "tono");
    ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
    ASSERT_EQ(avvia(), Esito::riuscito());
    const std::string prima = sinkDiSessione();
    ASSERT_TRUE(entro([&] { return sinkDelTono() == prima; }));
    const auto suUnaNuova = [&] {
        const std::string s = sinkDelTono();
        return s != prima && s.starts_with(SessioneAudio::prefisso(::getpid()));
    };
    auto conPausa = std::make_shared<StratoConPausa>(strato);
    conPausa->primaDiSpostare = [&] { entro(suUnaNuova, 2s); };
    PuliziaAvanzi pulizia(conPausa);
    pulizia.aspetta();

    ASSERT_TRUE(daemon.killClient(*strato->mioClient()));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::perso));
    ASSERT_TRUE(eventi->waitFor(EventoAudio::pronto));
    EXPECT_TRUE(entro([&] { return daemon.sinkIndex(prima) == -1 && suUnaNuova(); }));
    pulizia.aspetta();
    cattura->aspetta();
    EXPECT_TRUE(suUnaNuova()) << sinkDelTono();
    EXPECT_TRUE(ascoltatore.sentoIlTono());
}

// A client that comes with its session sink while the clean-up reads the
// server: listed after the clients, its sink is no leftover.
TEST_F(CatturaAudioTapPulseTest, ASinkWhoseOwnerCameDuringTheCleanUpIsNoLeftover) {
    auto conPausa = std::make_shared<StratoConPausa>(strato);
    std::optional<PulseDaemon::Tone> nuovo;
    conPausa->dopoAverLettoClienti = [&] {
        if (nuovo) {
            return;
        }
        nuovo.emplace(daemon, 1'000, livelloDelTono, 44'100, "nuovo");
        ASSERT_TRUE(entro([&] { return daemon.inputOfClient("nuovo") >= 0; }));
        std::string client;
        for (const auto& row : daemon.listShort("sink-inputs")) {
            if (row.size() > 2 && row[0] == std::to_string(daemon.inputOfClient("nuovo"))) {
                client = row[2];
            }
        }
        ASSERT_FALSE(client.empty());
        ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=orvanto_2_1",
                                "sink_properties=orvanto.proprietario.client=" + client}),
                  0);
    };
    SessioneAudio(conPausa).ripristinaAvanzi();
    ASSERT_TRUE(nuovo);
    EXPECT_NE(daemon.sinkIndex("orvanto_2_1"), -1);
}

// The capturing program with the tone playing: it runs muted once this returns.
class CatturaAudioTapFigliaTest : public CatturaAudioTapPulseTest {
protected:
    void SetUp() override {
        CatturaAudioTapPulseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        tono.emplace(daemon, 1'000, livelloDelTono, 44'100, "tono");
        ASSERT_TRUE(entro([&] { return daemon.inputOfClient("tono") >= 0; }));
        int ingresso[2], uscita[2];
        ASSERT_EQ(::pipe2(ingresso, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(uscita, O_CLOEXEC), 0);
        auto ambiente = currentEnvironment();
        ambiente.push_back("ORVANTO_CATTURA_FIGLIA=" + daemon.server());
        figlia = spawnProcess({ownExecutable()}, ambiente, {{STDIN_FILENO, ingresso[0]}, {STDOUT_FILENO, uscita[1]}},
                              true);
        ::close(ingresso[0]);
        ::close(uscita[1]);
        versoLaFiglia = ingresso[1];
        dallaFiglia = uscita[0];
        ASSERT_GT(figlia, 0);
        ASSERT_EQ(readLineWithin(dallaFiglia, 30s), "pronto");
        casse.emplace(daemon, "casse.monitor");
        ASSERT_TRUE(casse->waitForLevel([](double l) { return l < -60; }, 5s));
    }

    void TearDown() override {
        if (figlia > 0) {
            guardieDellaFiglia.merge(guardieDi(figlia));
            ::kill(figlia, SIGKILL);
            waitForChild(figlia);
        }
        for (const pid_t guardia : guardieDellaFiglia) {
            EXPECT_TRUE(entro([&] { return finito(guardia); })) << "the guard " << guardia << " still runs";
        }
        for (int fd : {versoLaFiglia, dallaFiglia}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        casse.reset();
        tono.reset();
        CatturaAudioTapPulseTest::TearDown();
    }

    // SIGKILL of the program, and Ctrl+C to its group, which reaches the
    // program but not its guard: within 3 s the guard has restored everything.
    void uccidiEVerifica() {
        guardieDellaFiglia.merge(guardieDi(figlia));
        ::kill(figlia, SIGKILL);
        ::kill(-figlia, SIGINT);
        waitForChild(figlia);
        figlia = -1;
        EXPECT_TRUE(casse->waitForLevel([](double l) { return std::abs(l - livelloDelTono) <= 1.0; }, 3s));
        EXPECT_TRUE(entro([&] {
            for (const auto& row : daemon.listShort("sinks")) {
                if (row.size() > 1 && row[1].starts_with("orvanto_")) {
                    return false;
                }
            }
            return true;
        }));
        EXPECT_EQ(sinkDelTono(), "casse");
        EXPECT_EQ(moduli("module-loopback"), 0);
    }

    std::optional<PulseDaemon::Tone> tono;
    std::optional<PulseDaemon::Recorder> casse;
    pid_t figlia = -1;
    // Once the program is gone they are no longer its children: known before.
    std::set<pid_t> guardieDellaFiglia;
    int versoLaFiglia = -1;
    int dallaFiglia = -1;
};

TEST_F(CatturaAudioTapFigliaTest, AKilledCaptureIsRestoredByItsGuardWithinThreeSeconds) {
    uccidiEVerifica();
}

TEST_F(CatturaAudioTapFigliaTest, ADeadGuardIsStartedAgainBeforeTheNextSessionSink) {
    const auto prima = guardieDi(figlia);
    ASSERT_EQ(prima.size(), 1u);
    ::kill(*prima.begin(), SIGKILL);
    ASSERT_TRUE(entro([&] { return finito(*prima.begin()); }));

    ASSERT_EQ(::write(versoLaFiglia, "ancora\n", 7), 7);
    ASSERT_EQ(readLineWithin(dallaFiglia, 30s), "pronto");
    const auto dopo = guardieDi(figlia);
    ASSERT_EQ(dopo.size(), 1u);
    EXPECT_NE(*dopo.begin(), *prima.begin());
    ASSERT_TRUE(casse->waitForLevel([](double l) { return l < -60; }, 5s));
    uccidiEVerifica();
}

TEST_F(CatturaAudioTapPulseTest, AGuardThatEndedIsReapedAtTheNextCheck) {
    auto prima = GuardiaAudio::processo(daemon.server(), ownExecutable());
    const auto giaPrima = guardieDi(::getpid());
    ASSERT_EQ(prima->assicura(), 0);
    std::set<pid_t> nuove;
    std::ranges::set_difference(guardieDi(::getpid()), giaPrima, std::inserter(nuove, nuove.end()));
    ASSERT_EQ(nuove.size(), 1u);
    const pid_t guardia = *nuove.begin();
    // Its pipe closes: finding nothing of ours, it ends.
    prima.reset();
    ASSERT_TRUE(entro([&] { return finito(guardia); }));

    auto dopo = GuardiaAudio::processo(daemon.server(), ownExecutable());
    ASSERT_EQ(dopo->assicura(), 0);
    errno = 0;
    EXPECT_EQ(::waitpid(guardia, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(CatturaAudioTapPulseTest, AProgramWhoseFileWasReplacedStillStartsItsGuard) {
    TemporaryFolder cartella;
    const auto copia = cartella.path() / "orvanto";
    std::filesystem::copy_file(ownExecutable(), copia);
    ChildProcess figlia = spawnChild({copia.string()}, {"ORVANTO_GUARDIA_SENZA_FILE=" + daemon.server()}, false, true);
    ASSERT_GT(figlia.pid, 0);
    const auto riga = readLineWithin(figlia.output, 30s);
    ASSERT_TRUE(riga);
    EXPECT_EQ(waitForChild(figlia.pid), 0);
    ::close(figlia.output);
    ASSERT_FALSE(std::filesystem::exists(copia));
    int esito = -1;
    pid_t guardia = -1;
    std::istringstream(*riga) >> esito >> guardia;
    EXPECT_EQ(esito, 0) << *riga;
    ASSERT_GT(guardia, 0) << *riga;
    // Its owner gone, it ends on its own.
    EXPECT_TRUE(entro([&] { return finito(guardia); }, 10s));
}

// The guard's pipe may outlive its owner (a process forked without exec
// holds a copy of its write end): the owner's end still ends the guard.
TEST_F(CatturaAudioTapPulseTest, AGuardWhoseOwnerIsGoneEndsThoughItsPipeStaysOpen) {
    const pid_t proprietario = spawnProcess({"true"}, currentEnvironment(), {}, false);
    ASSERT_GT(proprietario, 0);
    waitForChild(proprietario);
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    const pid_t guardia = spawnProcess({ownExecutable(), GuardiaAudio::argomento, std::to_string(proprietario),
                                        daemon.server()},
                                       currentEnvironment(), {{STDIN_FILENO, tubo[0]}}, true);
    ::close(tubo[0]);
    ASSERT_GT(guardia, 0);
    EXPECT_TRUE(entro([&] { return finito(guardia); }, 10s));
    ::kill(guardia, SIGKILL);
    int stato = -1;
    ASSERT_EQ(::waitpid(guardia, &stato, 0), guardia);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << stato;
    ::close(tubo[1]);
}

} // namespace
} // namespace orvanto
