#include "foundation/TracciaFotogrammi.hpp"

#include "support/ChildProcess.hpp"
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
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using Tappa = TracciaFotogrammi::Tappa;

struct Timbro {
    std::uint64_t nanosecondi;
    std::uint32_t fotogramma;
    std::uint32_t tappa;
};

struct FileTraccia {
    std::uint32_t versione = 0;
    std::uint32_t pid = 0;
    std::vector<Timbro> timbri;
};

std::uint64_t leggi(const unsigned char* da, int byte) {
    std::uint64_t valore = 0;
    for (int i = 0; i < byte; ++i) valore |= std::uint64_t{da[i]} << (8 * i);
    return valore;
}

FileTraccia apri(const std::filesystem::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    const std::vector<unsigned char> byte{std::istreambuf_iterator<char>(in), {}};
    FileTraccia file;
    if (byte.size() < 16 || std::memcmp(byte.data(), "ORVTRACE", 8) != 0) {
        ADD_FAILURE() << percorso << " is no trace file";
        return file;
    }
    EXPECT_EQ((byte.size() - 16) % 16, 0u);
    file.versione = static_cast<std::uint32_t>(leggi(byte.data() + 8, 4));
    file.pid = static_cast<std::uint32_t>(leggi(byte.data() + 12, 4));
    for (std::size_t at = 16; at + 16 <= byte.size(); at += 16) {
        file.timbri.push_back({leggi(byte.data() + at, 8), static_cast<std::uint32_t>(leggi(byte.data() + at + 8, 4)),
                               static_cast<std::uint32_t>(leggi(byte.data() + at + 12, 4))});
    }
    return file;
}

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
        const auto file = apri(ring.percorso());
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
    const auto file = apri(traccia.percorso());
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
        const auto file = apri(traccia.percorso());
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

        const auto file = apri(percorso);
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

} // namespace
} // namespace orvanto
