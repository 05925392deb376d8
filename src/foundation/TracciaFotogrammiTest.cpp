#include "foundation/TracciaFotogrammi.hpp"

#include "support/ChildProcess.hpp"
#include "support/FileTraccia.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using Tappa = TracciaFotogrammi::Tappa;

std::uint64_t monotonico() {
    timespec adesso {};
    ::clock_gettime(CLOCK_MONOTONIC, &adesso);
    return static_cast<std::uint64_t>(adesso.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(adesso.tv_nsec);
}

TEST(TracciaFotogrammi, KeepsTheNewestStampsOfAFixedRingOldestFirst) {
    TemporaryFolder cartella;
    TracciaFotogrammi traccia((cartella.path() / "t").string(), 5);
    ASSERT_EQ(traccia.capacita(), 8u);

    struct Caso {
        std::uint32_t quanti;
        std::uint32_t primo;
    };
    // Short of a lap, exactly one, and several laps.
    for (const Caso caso : {Caso{3, 0}, Caso{8, 0}, Caso{27, 19}}) {
        TracciaFotogrammi ring((cartella.path() / "r").string(), 8);
        for (std::uint32_t f = 0; f < caso.quanti; ++f) ring.timbra(Tappa::encodeOut, f, 1000 + f);
        ASSERT_TRUE(ring.scrivi());
        const auto file = FileTraccia::apri(ring.percorso());
        EXPECT_EQ(file.versione, TracciaFotogrammi::versioneFile);
        EXPECT_EQ(file.pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(ring.timbrati(), caso.quanti);
        ASSERT_EQ(file.timbri.size(), caso.quanti - caso.primo) << caso.quanti;
        for (std::size_t i = 0; i < file.timbri.size(); ++i) {
            const auto atteso = caso.primo + static_cast<std::uint32_t>(i);
            EXPECT_EQ(file.timbri[i].fotogramma, atteso);
            EXPECT_EQ(file.timbri[i].nanosecondi, 1000 + atteso);
            EXPECT_EQ(file.timbri[i].tappa, static_cast<std::uint32_t>(Tappa::encodeOut));
        }
    }
}

TEST(TracciaFotogrammi, StampsOnTheMonotonicClock) {
    TemporaryFolder cartella;
    TracciaFotogrammi traccia((cartella.path() / "t").string(), 4);
    const auto prima = monotonico();
    traccia.timbra(Tappa::disegnato, 0xFFFFFFF0u);
    const auto dopo = monotonico();
    ASSERT_TRUE(traccia.scrivi());
    const auto file = FileTraccia::apri(traccia.percorso());
    ASSERT_EQ(file.timbri.size(), 1u);
    EXPECT_GE(file.timbri[0].nanosecondi, prima);
    EXPECT_LE(file.timbri[0].nanosecondi, dopo);
    EXPECT_EQ(file.timbri[0].fotogramma, 0xFFFFFFF0u);
    EXPECT_EQ(file.timbri[0].tappa, static_cast<std::uint32_t>(Tappa::disegnato));
}

TEST(TracciaFotogrammi, AFileThatCannotBeWrittenIsReported) {
    TracciaFotogrammi traccia("/nonexistent-folder/trace", 4);
    traccia.timbra(Tappa::catturato, 1);
    EXPECT_FALSE(traccia.scrivi());
}

// Writers on several threads, lapping a small ring while it is written out:
// every record written is whole (its time matches its stage and number), and
// each writer's stamps stay in its order.
TEST(TracciaFotogrammi, ConcurrentWritersNeverTearARecord) {
    TemporaryFolder cartella;
    constexpr std::uint32_t scrittori = 4;
    constexpr std::uint32_t perScrittore = 20000;
    for (const std::size_t capacita : {std::size_t{1} << 7, std::size_t{1} << 17}) {
        TracciaFotogrammi traccia((cartella.path() / "t").string(), capacita);
        std::atomic<bool> finito{false};
        std::thread lettore([&] {
            while (!finito.load()) EXPECT_TRUE(traccia.scrivi());
        });
        std::vector<std::thread> fili;
        for (std::uint32_t s = 0; s < scrittori; ++s) {
            fili.emplace_back([&traccia, s] {
                for (std::uint32_t f = 0; f < perScrittore; ++f)
                    traccia.timbra(static_cast<Tappa>(s), f, std::uint64_t{s} * 1'000'000'000u + f);
            });
        }
        for (auto& filo : fili) filo.join();
        finito.store(true);
        lettore.join();

        ASSERT_TRUE(traccia.scrivi());
        const auto file = FileTraccia::apri(traccia.percorso());
        EXPECT_EQ(traccia.timbrati(), std::uint64_t{scrittori} * perScrittore);
        EXPECT_EQ(file.timbri.size(), std::min<std::size_t>(capacita, scrittori * perScrittore));
        std::map<std::uint32_t, std::uint32_t> ultimo;
        for (const auto& t : file.timbri) {
            ASSERT_LT(t.tappa, scrittori);
            ASSERT_EQ(t.nanosecondi, std::uint64_t{t.tappa} * 1'000'000'000u + t.fotogramma);
            if (auto trovato = ultimo.find(t.tappa); trovato != ultimo.end()) {
                EXPECT_GT(t.fotogramma, trovato->second);
            }
            ultimo[t.tappa] = t.fotogramma;
        }
    }
}

// The process's trace is made from ORVANTO_TRACE, in a child so that the
// test's own process stays untraced: this executable again, started afresh
// (a fork of a process with threads may hang in the child under the
// sanitizers), running only the body below.
enum class Fine { esce, terminato };

TEST(TracciaFotogrammi, DISABLED_FiglioTracciato) {
    const char* fine = std::getenv("ORVANTO_TEST_FINE");
    if (!fine) GTEST_SKIP() << "only as the child of the test below";
    tracciaFotogramma(Tappa::primoInviato, 41);
    tracciaFotogramma(Tappa::ultimoInviato, 41);
    if (std::string_view(fine) == "esce") std::exit(0);
    std::printf("pronto\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

// The child, once it is ready for its end; its output stays open until it
// has ended.
ChildProcess figlioTracciato(const std::string& percorso, Fine fine) {
    ChildProcess figlio = spawnChild({ownExecutable(), "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=TracciaFotogrammi.DISABLED_FiglioTracciato"},
                                     {"ORVANTO_TRACE=" + percorso,
                                      std::string("ORVANTO_TEST_FINE=") + (fine == Fine::esce ? "esce" : "terminato")},
                                     false, true);
    if (figlio.pid > 0 && fine == Fine::terminato) {
        std::optional<std::string> riga;
        do riga = readLineWithin(figlio.output, std::chrono::seconds(60));
        while (riga && *riga != "pronto");
        if (!riga) {
            ::kill(figlio.pid, SIGKILL);
            waitForChild(figlio.pid);
            figlio.pid = -1;
        }
    }
    return figlio;
}

TEST(TracciaFotogrammi, TheProcessTraceIsWrittenAtExitAndOnATerminatingSignal) {
    for (const Fine fine : {Fine::esce, Fine::terminato}) {
        TemporaryFolder cartella;
        const auto percorso = cartella.path() / "processo.trace";
        const auto prima = monotonico();
        const ChildProcess processo = figlioTracciato(percorso.string(), fine);
        const pid_t figlio = processo.pid;
        ASSERT_GT(figlio, 0) << "the child never got ready";
        if (fine == Fine::terminato) ::kill(figlio, SIGTERM);
        int stato = 0;
        ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
        ::close(processo.output);
        if (fine == Fine::esce) {
            EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
        } else {
            // Still ends as the signal would have ended it.
            EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGTERM) << stato;
        }

        const auto file = FileTraccia::apri(percorso);
        EXPECT_EQ(file.pid, static_cast<std::uint32_t>(figlio));
        ASSERT_EQ(file.timbri.size(), 2u);
        EXPECT_EQ(file.timbri[0].tappa, static_cast<std::uint32_t>(Tappa::primoInviato));
        EXPECT_EQ(file.timbri[1].tappa, static_cast<std::uint32_t>(Tappa::ultimoInviato));
        EXPECT_EQ(file.timbri[1].fotogramma, 41u);
        EXPECT_GE(file.timbri[0].nanosecondi, prima);
        EXPECT_LE(file.timbri[0].nanosecondi, file.timbri[1].nanosecondi);
    }
}

TEST(TracciaFotogrammi, WithoutTheVariableNothingIsTraced) {
    ASSERT_EQ(std::getenv("ORVANTO_TRACE"), nullptr);
    EXPECT_EQ(TracciaFotogrammi::delProcesso(), nullptr);
}


// The reader, scripts/traccia, on files written by hand: one millisecond
// from stage to stage, frames 100 ms apart, and a stamp two seconds after
// the last frame so that every frame's road had time to end.
constexpr std::uint64_t ms = 1'000'000;

struct Lettura {
    int stato = -1;
    std::string testo;
};

Lettura leggiTracce(const std::vector<std::filesystem::path>& file, const std::string& minimo = {}) {
    std::vector<std::string> argv{"python3", std::string(ORVANTO_SOURCE_DIR) + "/scripts/traccia"};
    for (const auto& f : file) argv.push_back(f.string());
    if (!minimo.empty()) argv.insert(argv.end(), {"--min-complete", minimo});
    Lettura lettura;
    lettura.stato = runChild(argv, &lettura.testo);
    return lettura;
}

// The last three columns (frames, median, p99) of the stage table's row
// for `tappa` measured from `da`.
std::vector<std::string> colonne(const std::string& testo, const std::string& tappa, const std::string& da) {
    const std::string inizio = tappa + std::string(28 - tappa.size(), ' ') + da + " ";
    const std::size_t at = testo.find("\n" + inizio);
    if (at == std::string::npos) return {};
    const std::size_t inizioColonne = at + 1 + inizio.size();
    std::istringstream linea(testo.substr(inizioColonne, testo.find('\n', inizioColonne) - inizioColonne));
    std::vector<std::string> parole{std::istream_iterator<std::string>(linea), {}};
    return parole;
}

// The count on the lost table's line that names `motivo` and `dove`.
std::optional<std::string> perse(const std::string& testo, const std::string& motivo, const std::string& dove) {
    const std::string voce = "  " + motivo;
    for (std::size_t at = testo.find(voce); at != std::string::npos; at = testo.find(voce, at + 1)) {
        const std::string linea = testo.substr(at, testo.find('\n', at) - at);
        if (linea.find(dove) != std::string::npos) return linea.substr(linea.find_last_of(' ') + 1);
    }
    return std::nullopt;
}

// Three processes as in a measured session: the painter's (painted, seen),
// the sender's (capture stages under the capture's number, then the wire's,
// joined by a link record) and the receiver's.
struct Sessione {
    TemporaryFolder cartella;
    TracciaFotogrammi pittore{(cartella.path() / "pittore").string(), 1024};
    TracciaFotogrammi mittente{(cartella.path() / "mittente").string(), 1024};
    TracciaFotogrammi ricevitore{(cartella.path() / "ricevitore").string(), 1024};
    std::uint32_t prossimaCattura = 500;
    std::uint32_t prossimoFilo = 9000;

    // Painted frame `dipinto` at `t`, captured and carried up to `ultima`.
    void strada(std::uint32_t dipinto, std::uint64_t t, Tappa ultima) {
        pittore.timbra(Tappa::dipinto, dipinto, t);
        cattura(t + ms, ultima, dipinto);
    }

    // A capture whose damage is seen at `t`, carried up to `ultima`; the
    // watcher sees `dipinto` when the road goes the whole way.
    void cattura(std::uint64_t t, Tappa ultima, std::uint32_t dipinto = 0) {
        const std::uint32_t c = prossimaCattura++;
        const std::uint32_t w = prossimoFilo++;
        for (auto tappa = static_cast<std::uint32_t>(Tappa::dannoVisto);
             tappa <= static_cast<std::uint32_t>(ultima) && tappa <= static_cast<std::uint32_t>(Tappa::disegnato);
             ++tappa) {
            const std::uint64_t quando = t + (tappa - 1) * ms;
            if (tappa <= static_cast<std::uint32_t>(Tappa::encodeIn)) {
                mittente.timbra(static_cast<Tappa>(tappa), c, quando);
                continue;
            }
            if (tappa == static_cast<std::uint32_t>(Tappa::encodeOut)) mittente.timbra(Tappa::numerato, w, c);
            auto& processo = tappa <= static_cast<std::uint32_t>(Tappa::ultimoInviato) ? mittente : ricevitore;
            processo.timbra(static_cast<Tappa>(tappa), w, quando);
        }
        if (ultima == Tappa::vistoDalWatcher) pittore.timbra(Tappa::vistoDalWatcher, dipinto, t + 16 * ms);
    }

    std::vector<std::filesystem::path> scrivi() {
        for (auto* t : {&pittore, &mittente, &ricevitore}) EXPECT_TRUE(t->scrivi());
        return {pittore.percorso(), mittente.percorso(), ricevitore.percorso()};
    }
};

TEST(LettoreTraccia, JoinsTheThreeNumbersOfAFrameAndTellsWhereTheOthersStopped) {
    Sessione s;
    std::uint64_t t = 1000 * ms;
    const auto prossimo = [&t] { return t += 100 * ms; };
    // A capture of other damage, seen just before the first frame was
    // painted and read after it: the frame is the next capture's.
    s.cattura(prossimo(), Tappa::disegnato);
    s.strada(1, t + 1 * ms / 2, Tappa::vistoDalWatcher);
    // Frame 2 is painted over by frame 3 before any capture began.
    s.pittore.timbra(Tappa::dipinto, 2, prossimo());
    s.strada(3, prossimo(), Tappa::vistoDalWatcher);
    const std::pair<std::uint32_t, Tappa> corte[] = {
        {4, Tappa::convertito}, {5, Tappa::ammesso}, {6, Tappa::encodeIn}, {7, Tappa::primoInviato},
        {8, Tappa::ultimoRicevuto}, {9, Tappa::riassemblato}, {10, Tappa::decodeIn}, {11, Tappa::decodeOut},
        {12, Tappa::disegnato}};
    for (const auto& [dipinto, ultima] : corte) s.strada(dipinto, prossimo(), ultima);
    s.strada(13, prossimo(), Tappa::vistoDalWatcher);
    // Painted in the last second of the trace: its road may still be on its way.
    s.strada(14, prossimo(), Tappa::catturato);
    s.pittore.timbra(Tappa::dipinto, 15, t + 950 * ms);
    const auto file = s.scrivi();

    const Lettura lettura = leggiTracce(file, "0.3");
    EXPECT_EQ(lettura.stato, 0) << lettura.testo;
    // Frames 1, 3 and 13 went the whole way, painted to seen in 17 ms.
    EXPECT_EQ(colonne(lettura.testo, "whole: seen by the watcher", "painted"),
              (std::vector<std::string>{"3", "17.000", "17.000"})) << lettura.testo;
    EXPECT_EQ(colonne(lettura.testo, "damage seen", "painted"), (std::vector<std::string>{"13", "1.000", "1.000"}))
        << lettura.testo;
    EXPECT_EQ(colonne(lettura.testo, "first datagram received", "first datagram sent"),
              (std::vector<std::string>{"8", "2.000", "2.000"})) << lettura.testo;
    const std::pair<const char*, const char*> perdite[] = {
        {"never captured (by design)", "after painted"},
        {"dropped by admission (by design)", "after converted"},
        {"skipped by the pump (by design)", "after admitted"},
        {"lost in the encoder", "after encode in"},
        {"lost on the wire", "after first datagram sent"},
        {"lost on the wire", "after last datagram received"},
        {"dropped by the reassembler or decoder queue", "after reassembled"},
        {"lost in the decoder", "after decode in"},
        {"replaced in the slot before drawing (by design)", "after decode out"},
        {"drawn, never seen by the watcher", "after drawn"},
    };
    for (const auto& [motivo, dove] : perdite)
        EXPECT_EQ(perse(lettura.testo, motivo, dove), "1") << motivo << " " << dove << "\n" << lettura.testo;
    EXPECT_NE(lettura.testo.find("lost: 10 of 13 frames"), std::string::npos) << lettura.testo;
    // Three complete of the nine frames not dropped by design.
    EXPECT_NE(lettura.testo.find("complete: 3 of 9 frames"), std::string::npos) << lettura.testo;
    EXPECT_EQ(leggiTracce(file, "0.5").stato, 1);
}

TEST(LettoreTraccia, ChecksThatStampsRiseAlongTheStagesAndNumbersWithTime) {
    struct Caso {
        const char* nome;
        // Between the two frames' roads.
        std::function<void(Sessione&)> guasto;
        const char* atteso;
    };
    const Caso casi[] = {
        {"in order", [](Sessione&) {}, "out of order: 0, numbers falling: 0"},
        // The first frame's encode in, stamped again before its admission.
        {"encoded before admitted", [](Sessione& s) { s.mittente.timbra(Tappa::encodeIn, 500, 1000 * ms); },
         "out of order: 1, numbers falling: 0"},
        {"wire numbers falling", [](Sessione& s) { s.prossimoFilo = 100; }, "out of order: 0, numbers falling: 1"},
        {"capture numbers falling", [](Sessione& s) { s.prossimaCattura = 100; },
         "out of order: 0, numbers falling: 1"},
    };
    for (const auto& caso : casi) {
        Sessione s;
        s.strada(1, 1000 * ms, Tappa::vistoDalWatcher);
        caso.guasto(s);
        s.strada(2, 1100 * ms, Tappa::vistoDalWatcher);
        s.pittore.timbra(Tappa::dipinto, 3, 3000 * ms);
        const Lettura lettura = leggiTracce(s.scrivi(), "1");
        EXPECT_NE(lettura.testo.find(caso.atteso), std::string::npos) << caso.nome << "\n" << lettura.testo;
        EXPECT_EQ(lettura.stato, std::string_view(caso.nome) == "in order" ? 0 : 1) << caso.nome;
    }
}

// A chain that stamps every stage with its one number has no link records.
TEST(LettoreTraccia, WithoutLinksOneNumberJoinsEveryStage) {
    TemporaryFolder cartella;
    TracciaFotogrammi catena((cartella.path() / "catena").string(), 1024);
    for (std::uint32_t f = 1; f <= 4; ++f) {
        const auto ultima = f == 4 ? Tappa::encodeOut : Tappa::vistoDalWatcher;
        for (auto tappa = static_cast<std::uint32_t>(Tappa::dipinto); tappa <= static_cast<std::uint32_t>(ultima);
             ++tappa)
            catena.timbra(static_cast<Tappa>(tappa), f, f * 100 * ms + tappa * ms);
    }
    catena.timbra(Tappa::dipinto, 5, 3000 * ms);
    ASSERT_TRUE(catena.scrivi());
    const Lettura lettura = leggiTracce({catena.percorso()}, "0.75");
    EXPECT_EQ(lettura.stato, 0) << lettura.testo;
    EXPECT_EQ(colonne(lettura.testo, "whole: seen by the watcher", "painted"),
              (std::vector<std::string>{"3", "17.000", "17.000"})) << lettura.testo;
    EXPECT_EQ(perse(lettura.testo, "lost on the wire", "after encode out"), "1") << lettura.testo;
    EXPECT_NE(lettura.testo.find("complete: 3 of 4 frames"), std::string::npos) << lettura.testo;
}

// scripts/traccia --starts: each step's row, by its name.
struct RigaAvvio {
    int avvii = 0;
    long mediana = 0;
    long minimo = 0;
    long massimo = 0;
    long dallInizio = 0;
};

struct LetturaAvvii : Lettura {
    std::map<std::string, RigaAvvio> righe;
};

LetturaAvvii leggiAvvii(const std::vector<std::string>& file) {
    std::vector<std::string> argv{"python3", std::string(ORVANTO_SOURCE_DIR) + "/scripts/traccia", "--starts"};
    argv.insert(argv.end(), file.begin(), file.end());
    LetturaAvvii lettura;
    lettura.stato = runChild(argv, &lettura.testo);
    std::istringstream righe(lettura.testo);
    std::string riga;
    while (std::getline(righe, riga)) {
        if (riga.size() <= 28) continue;
        RigaAvvio r;
        std::istringstream numeri(riga.substr(28));
        if (numeri >> r.avvii >> r.mediana >> r.minimo >> r.massimo >> r.dallInizio)
            lettura.righe[riga.substr(0, riga.find_last_not_of(' ', 27) + 1)] = r;
    }
    return lettura;
}

struct AttesoAvvio {
    std::string riga;
    RigaAvvio r;
};

void controllaAvvii(const LetturaAvvii& lettura, const std::vector<AttesoAvvio>& attesi) {
    for (const AttesoAvvio& atteso : attesi) {
        const auto trovata = lettura.righe.find(atteso.riga);
        ASSERT_NE(trovata, lettura.righe.end()) << atteso.riga << "\n" << lettura.testo;
        const RigaAvvio& r = trovata->second;
        EXPECT_EQ(r.avvii, atteso.r.avvii) << atteso.riga;
        EXPECT_EQ(r.mediana, atteso.r.mediana) << atteso.riga;
        EXPECT_EQ(r.minimo, atteso.r.minimo) << atteso.riga;
        EXPECT_EQ(r.massimo, atteso.r.massimo) << atteso.riga;
        EXPECT_EQ(r.dallInizio, atteso.r.dallInizio) << atteso.riga;
    }
}

// Three starts 100 s apart, each with every step, its own gaps and its own
// frames held back; the sender's frames of an earlier session and those
// after the first admitted one are no start's held frames.
TEST(LettoreTraccia, TimesEachStepOfTheStartsFromTheStepBefore) {
    TemporaryFolder cartella;
    TracciaFotogrammi banco((cartella.path() / "bench").string());
    TracciaFotogrammi mittente((cartella.path() / "sender").string());
    TracciaFotogrammi ricevitore((cartella.path() / "receiver").string());

    struct Passo {
        TracciaFotogrammi* file;
        Tappa tappa;
        std::uint64_t dopo[3]; // ms after the step before, per start
    };
    const std::vector<Passo> passi{
        {&mittente, Tappa::siRicevuto, {5, 7, 6}},
        {&mittente, Tappa::pipelineAvviata, {1000, 1200, 1100}},
        {&mittente, Tappa::primaConferma, {30, 30, 30}},
        {&mittente, Tappa::uscitaAccesa, {200, 250, 300}},
        {&mittente, Tappa::modoImpostato, {20, 20, 20}},
        {&mittente, Tappa::catturato, {70, 60, 80}},
        {&mittente, Tappa::ammesso, {2500, 2600, 2550}},
        {&mittente, Tappa::encodeOut, {40, 45, 50}},
        {&mittente, Tappa::ultimoInviato, {5, 5, 5}},
        {&ricevitore, Tappa::decodeOut, {10, 12, 11}},
        {&ricevitore, Tappa::disegnato, {15, 15, 15}},
        {&banco, Tappa::immagineVista, {3, 3, 3}},
    };
    const std::uint32_t trattenuti[3] = {3, 5, 4};
    std::uint32_t numero = 1;
    // A frame of the session before the first start, and one drawn.
    mittente.timbra(Tappa::catturato, numero++, 1000 * ms);
    ricevitore.timbra(Tappa::disegnato, 7, 1001 * ms);
    for (int avvio = 0; avvio < 3; ++avvio) {
        std::uint64_t t = (avvio + 1) * 100'000 * ms;
        banco.timbra(Tappa::inizio, 0, t);
        for (const Passo& passo : passi) {
            t += passo.dopo[avvio] * ms;
            if (passo.tappa == Tappa::catturato) {
                // Captured after the first, all held back until the first admitted.
                for (std::uint32_t n = 0; n < trattenuti[avvio]; ++n)
                    mittente.timbra(Tappa::catturato, numero++, t + n * 33 * ms);
            } else if (passo.tappa == Tappa::ammesso) {
                // The admitted frame, captured just before.
                mittente.timbra(Tappa::catturato, numero, t - 10 * ms);
                mittente.timbra(Tappa::ammesso, numero++, t);
                // Captured after it: not held.
                mittente.timbra(Tappa::catturato, numero++, t + 33 * ms);
            } else if (passo.tappa < Tappa::numerato) {
                passo.file->timbra(passo.tappa, 9 + avvio, t);
            } else {
                passo.file->timbra(passo.tappa, 0, t);
            }
        }
    }
    ASSERT_TRUE(banco.scrivi() && mittente.scrivi() && ricevitore.scrivi());

    const LetturaAvvii esito = leggiAvvii({banco.percorso(), mittente.percorso(), ricevitore.percorso()});
    ASSERT_EQ(esito.stato, 0) << esito.testo;
    EXPECT_NE(esito.testo.find("starts: 3,"), std::string::npos) << esito.testo;
    controllaAvvii(esito, {{"told yes", {3, 6, 5, 7, 6}},
                           {"stream open", {3, 1100, 1000, 1200, 1106}},
                           {"first acknowledgement", {3, 30, 30, 30, 1136}},
                           {"output on", {3, 250, 200, 300, 1436}},
                           {"mode set", {3, 20, 20, 20, 1456}},
                           // The first frame captured in the start, not the earlier session's.
                           {"first capture", {3, 70, 60, 80, 1536}},
                           {"first admitted (held back)", {3, 2550, 2500, 2600, 4086}},
                           {"keyframe encoded", {3, 45, 40, 50, 4136}},
                           {"keyframe sent", {3, 5, 5, 5, 4141}},
                           {"keyframe decoded", {3, 11, 10, 12, 4152}},
                           {"keyframe drawn", {3, 15, 15, 15, 4167}},
                           {"picture seen", {3, 3, 3, 3, 4170}}});
    EXPECT_NE(esito.testo.find("frames held back: median 4, least 3, most 5\n"), std::string::npos) << esito.testo;
}

// A start ends at its picture seen, else at the next start: a step after
// either is not its own. A step missing from a start leaves the next one
// timed from the step before that, or from the start.
TEST(LettoreTraccia, AStartEndsAtItsPictureSeenOrAtTheNextStart) {
    TemporaryFolder cartella;
    TracciaFotogrammi banco((cartella.path() / "bench").string());
    TracciaFotogrammi mittente((cartella.path() / "sender").string());
    // Seen at 100 ms; its output turned on only after that.
    banco.timbra(Tappa::inizio, 0, 10'000 * ms);
    mittente.timbra(Tappa::siRicevuto, 0, 10'010 * ms);
    banco.timbra(Tappa::immagineVista, 0, 10'100 * ms);
    mittente.timbra(Tappa::uscitaAccesa, 0, 10'150 * ms);
    // Never seen: it ends where the next one begins.
    banco.timbra(Tappa::inizio, 0, 11'000 * ms);
    mittente.timbra(Tappa::pipelineAvviata, 0, 11'050 * ms);
    banco.timbra(Tappa::inizio, 0, 12'000 * ms);
    mittente.timbra(Tappa::uscitaAccesa, 0, 12'300 * ms);
    ASSERT_TRUE(banco.scrivi() && mittente.scrivi());

    const LetturaAvvii esito = leggiAvvii({banco.percorso(), mittente.percorso()});
    ASSERT_EQ(esito.stato, 0) << esito.testo;
    EXPECT_NE(esito.testo.find("starts: 3,"), std::string::npos) << esito.testo;
    controllaAvvii(esito, {{"told yes", {1, 10, 10, 10, 10}},
                           {"stream open", {1, 50, 50, 50, 50}},
                           {"output on", {1, 300, 300, 300, 300}},
                           {"picture seen", {1, 90, 90, 90, 100}}});
    EXPECT_EQ(esito.righe.count("mode set"), 0u) << esito.testo;
    EXPECT_EQ(esito.testo.find("frames held back"), std::string::npos) << esito.testo;
}

TEST(LettoreTraccia, FilesWithoutAStartAreRefused) {
    TemporaryFolder cartella;
    TracciaFotogrammi mittente((cartella.path() / "sender").string());
    mittente.timbra(Tappa::catturato, 1, 5 * ms);
    ASSERT_TRUE(mittente.scrivi());
    const LetturaAvvii esito = leggiAvvii({mittente.percorso()});
    EXPECT_NE(esito.stato, 0);
    EXPECT_NE(esito.testo.find("no start stamps"), std::string::npos) << esito.testo;
}

} // namespace
} // namespace orvanto
