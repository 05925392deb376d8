#include "diagnostics/DiagnosticsLogger.hpp"

#include "diagnostics/IntestazioneLog.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/machine/MachineInfo.hpp"
#include "platform/defaults/TestChild.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the capturing child prints, so that parent and child agree.
constexpr int righeDaFilo = 300;
const std::string rigaLunga = std::string(100000, 'L') + "\n";

std::string rigaFuori(int i) { return "fuori-" + std::to_string(i) + "\n"; }
std::string rigaErrore(int i) { return "errore-" + std::to_string(i) + "\n"; }

void scriviTutto(int fd, const std::string& testo) {
    for (std::size_t fatti = 0; fatti < testo.size();) {
        const ssize_t n = ::write(fd, testo.data() + fatti, testo.size() - fatti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(90);
        fatti += static_cast<std::size_t>(n);
    }
}

bool stessoFile(int fd, const struct stat& prima) {
    struct stat ora {};
    return ::fstat(fd, &ora) == 0 && ora.st_dev == prima.st_dev && ora.st_ino == prima.st_ino;
}

// The process's own, but the header lists the interfaces without asking the
// network manager, whose bus would log on a thread of its own, at any time.
DiagnosticsLogger::Ambiente ambienteDiProva() {
    auto ambiente = DiagnosticsLogger::Ambiente::sistema();
    ambiente.intestazione = [](ArchivioLog::Istante inizio) {
        const InterfaceInfo interfacce("/sys/class/net", InterfaceInfo::systemAddresses, InterfaceInfo::systemMtu);
        return IntestazioneLog::testo(IntestazioneLog::leggi(MachineInfo::system(), interfacce), inizio);
    };
    return ambiente;
}

// A child's checks end it with their own status, so that the parent tells
// which one failed.
void verifica(bool vero, int stato) {
    if (!vero) ::_exit(stato);
}

// Capture on; two threads print to stdout and stderr (one line over 64
// KiB); a section ends; three last lines; capture off; one printf after.
void cattura() {
    DiagnosticsLogger logger(ambienteDiProva());
    verifica(!logger.ferma() && !logger.currentLogURL(), 10);
    std::printf("prima\n");
    const auto file = logger.avvia();
    verifica(file && logger.isActive(), 11);
    verifica(logger.avvia() == file, 12);
    const auto avviata = logger.sessionStartedAt();
    std::thread fuori([] {
        for (int i = 0; i < righeDaFilo; ++i) {
            std::printf("%s", rigaFuori(i).c_str());
            if (i == righeDaFilo / 2) std::fwrite(rigaLunga.data(), 1, rigaLunga.size(), stdout);
        }
    });
    std::thread errori([] {
        for (int i = 0; i < righeDaFilo; ++i) std::fprintf(stderr, "%s", rigaErrore(i).c_str());
    });
    fuori.join();
    errori.join();
    RiepilogoSessione::condiviso().impostaRuolo("Mac principale (invia lo schermo)");
    logger.chiudiScheda("Cambio ruolo");
    verifica(RiepilogoSessione::condiviso().istantanea().ruolo == "—", 13);
    scriviTutto(1, "ultima-1\n");
    scriviTutto(2, "ultima-2\n");
    std::printf("ultima-3\n");
    verifica(logger.ferma() == file && !logger.isActive(), 14);
    verifica(logger.currentLogURL() == file && logger.sessionStartedAt() == avviata, 15);
    verifica(logger.ferma() == file, 16);
    std::error_code errore;
    verifica(logger.dimensioneLogCorrente() == static_cast<std::int64_t>(fs::file_size(*file, errore)), 17);
    logger.chiudiScheda("Fine sessione");
    // Unbuffered still: _exit flushes nothing.
    std::printf("dopo");
    ::_exit(0);
}

// Two starts in the same second, as a fixed clock makes them.
void stessoSecondo() {
    auto ambiente = ambienteDiProva();
    const auto fermo = std::chrono::system_clock::now();
    ambiente.adesso = [fermo] { return fermo; };
    DiagnosticsLogger logger(ambiente);
    const auto primo = logger.avvia();
    std::printf("nel primo\n");
    logger.ferma();
    const auto secondo = logger.avvia();
    std::printf("nel secondo\n");
    logger.ferma();
    verifica(primo && secondo && *primo != *secondo, 20);
    ::_exit(0);
}

// A process started during the capture holds the pipes' write ends: the
// stop waits for it no longer than its bound.
void figlioAppeso() {
    DiagnosticsLogger logger(ambienteDiProva());
    verifica(logger.avvia().has_value(), 70);
    std::string programma = "sleep", durata = "30";
    char* argv[] = {programma.data(), durata.data(), nullptr};
    pid_t pid = 0;
    verifica(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0, 71);
    std::printf("prima dello stop\n");
    const auto inizio = std::chrono::steady_clock::now();
    logger.ferma();
    const auto durato = std::chrono::steady_clock::now() - inizio;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    verifica(durato < 5s, 72);
    ::_exit(0);
}

// Each call of the switch made to fail in turn: capture off, 1 and 2 where
// they were, the console still reached.
void guasti() {
    struct stat fuori {}, errori {};
    ::fstat(1, &fuori);
    ::fstat(2, &errori);
    const char* passi[] = {"dup", "pipe", "dup2"};
    for (int quale = 0; quale < 6; ++quale) {
        auto ambiente = ambienteDiProva();
        const auto vero = ambiente;
        auto chiamate = std::make_shared<int>(0);
        // The calls come as dup, pipe, dup2 for 1, then the same for 2;
        // `quale` names dup for 1, dup for 2, pipe for 1, and so on.
        const int bersaglio = (quale % 2) * 3 + quale / 2;
        const auto guasto = [chiamate, bersaglio](auto fai) {
            if ((*chiamate)++ != bersaglio) return fai();
            errno = EMFILE;
            return -1;
        };
        ambiente.duplica = [guasto, vero](int fd) { return guasto([&] { return vero.duplica(fd); }); };
        ambiente.tubo = [guasto, vero](int fds[2]) { return guasto([&] { return vero.tubo(fds); }); };
        ambiente.sostituisci = [guasto, vero](int da, int su) {
            return guasto([&] { return vero.sostituisci(da, su); });
        };
        DiagnosticsLogger logger(ambiente);
        verifica(!logger.avvia() && !logger.isActive() && !logger.currentLogURL(), 30 + quale);
        verifica(stessoFile(1, fuori) && stessoFile(2, errori), 40 + quale);
        std::printf("ancora-%s-%d\n", passi[quale / 2], quale);
        // A failed start leaves stdout as buffered as it was.
        std::fflush(stdout);
        std::fprintf(stderr, "ancora-errori-%d\n", quale);
    }
    ::_exit(0);
}

// With descriptors for no more than some of the steps, every start that
// fails leaves 1 and 2 as they were and gives back what it took; no SIGPIPE.
void pochiDescrittori() {
    std::signal(SIGPIPE, SIG_DFL);
    struct stat fuori {}, errori {};
    ::fstat(1, &fuori);
    ::fstat(2, &errori);
    DiagnosticsLogger logger(ambienteDiProva());
    // One whole capture while there are descriptors: UBSan's first check of
    // each dynamic type probes memory through a pipe.
    verifica(logger.avvia() && logger.ferma(), 49);
    // The zone file read while there are descriptors to read it with.
    const std::time_t ora = std::time(nullptr);
    std::tm locale{};
    localtime_r(&ora, &locale);
    int massimo = 0;
    for (const auto& voce : fs::directory_iterator("/proc/self/fd"))
        massimo = std::max(massimo, std::stoi(voce.path().filename()));
    rlimit prima{};
    ::getrlimit(RLIMIT_NOFILE, &prima);
    rlimit limite = prima;
    limite.rlim_cur = static_cast<rlim_t>(massimo + 16);
    verifica(::setrlimit(RLIMIT_NOFILE, &limite) == 0, 50);
    // Every free descriptor taken; each round gives `piu` of them back.
    std::vector<int> tappi;
    const auto tappa = [&tappi] {
        int presi = 0;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0; ++presi) tappi.push_back(fd);
        return presi;
    };
    tappa();
    int riusciti = 0, falliti = 0;
    for (int piu = 0; piu <= 12 && riusciti == 0; ++piu) {
        for (int i = 0; i < piu; ++i) {
            ::close(tappi.back());
            tappi.pop_back();
        }
        if (logger.avvia()) {
            ++riusciti;
            logger.ferma();
        } else {
            ++falliti;
            verifica(!logger.isActive() && stessoFile(1, fuori) && stessoFile(2, errori), 51);
        }
        verifica(tappa() == piu, 52);
        std::printf("vivo-%d\n", piu);
        std::fflush(stdout);
        std::fprintf(stderr, "vivo-errori-%d\n", piu);
    }
    verifica(falliti >= 5 && riusciti == 1, 53);
    ::_exit(0);
}

// Retention at a start, creation dates read as modification times.
void conservazione() {
    auto ambiente = ambienteDiProva();
    ambiente.dataCreazione = [](const fs::path& file) -> std::optional<ArchivioLog::Istante> {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) return std::nullopt;
        return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    };
    DiagnosticsLogger logger(ambiente);
    verifica(logger.avvia().has_value(), 60);
    logger.ferma();
    ::_exit(0);
}

const bool figlio = [] {
    const char* ruolo = TestChild::role();
    if (!ruolo) return false;
    const std::string r = ruolo;
    if (r == "cattura") cattura();
    if (r == "stesso-secondo") stessoSecondo();
    if (r == "guasti") guasti();
    if (r == "pochi-descrittori") pochiDescrittori();
    if (r == "conservazione") conservazione();
    if (r == "figlio-appeso") figlioAppeso();
    ::_exit(2);
}();

std::string contenuto(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DiagnosticsLoggerTest : public ::testing::Test {
protected:
    TestChild::Result esegui(const std::string& ruolo) {
        std::vector<std::string> ambiente{"ORVANTO_TEST_CHILD=" + ruolo, "XDG_STATE_HOME=" + stato.string(),
                                          "HOME=" + radice.path().string(), "TZ=Europe/Rome"};
        for (const char* nome : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "PATH"})
            if (const char* valore = std::getenv(nome)) ambiente.push_back(std::string(nome) + "=" + valore);
        return TestChild(ambiente, true).finish();
    }
    std::vector<fs::path> logs() const {
        std::vector<fs::path> trovati;
        std::error_code errore;
        for (const auto& voce : fs::directory_iterator(cartella, errore))
            if (voce.path().extension() == ".log") trovati.push_back(voce.path());
        std::sort(trovati.begin(), trovati.end());
        return trovati;
    }

    TemporaryFolder radice;
    fs::path stato = radice.path() / "stato";
    fs::path cartella = stato / "Orvanto" / "logs";
};

// Takes `quanti` bytes out of `testo` at `dove`; false when `dove` found nothing.
bool togli(std::string& testo, std::size_t dove, std::size_t quanti) {
    if (dove == std::string::npos) return false;
    testo.erase(dove, quanti);
    return true;
}

TEST_F(DiagnosticsLoggerTest, EveryByteReachesConsoleAndFileInOrder) {
    const auto risultato = esegui("cattura");
    ASSERT_EQ(risultato.status, 0) << risultato.output.substr(0, 2000);
    const auto file = logs();
    ASSERT_EQ(file.size(), 1u) << "a second start makes no second file";
    struct stat info {};
    ASSERT_EQ(::stat(file[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cartella.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The console: what came before, the captured bytes, the stop's line, the printf after.
    std::string console = risultato.output;
    ASSERT_TRUE(console.starts_with("prima\n"));
    ASSERT_TRUE(console.ends_with("dopo")) << "stdout stays unbuffered after the stop";
    const std::string disattivata = "] [DiagnosticsLogger] Cattura disattivata → " + file[0].string() + "\n";
    const auto ultima = console.rfind(disattivata);
    ASSERT_NE(ultima, std::string::npos) << console.substr(console.size() - std::min<std::size_t>(console.size(), 500));
    EXPECT_EQ(ultima + disattivata.size() + 4, console.size());
    const auto finePresa = console.rfind('\n', ultima) + 1;
    const std::string presa = console.substr(6, finePresa - 6);

    // The file: header, the same bytes with the section end in between, the
    // summary and the closing line after the last of them.
    std::string testo = contenuto(file[0]);
    const std::string fineTesta = "Da qui in poi: log applicativo (stdout + stderr catturati)\n";
    ASSERT_TRUE(testo.starts_with("╔══"));
    const auto testa = testo.find(fineTesta);
    ASSERT_NE(testa, std::string::npos);
    const auto inizioPresa = testo.find("\n\n", testa) + 2;
    const std::string sezione = "\n=== Cambio ruolo: il log resta acceso ===\n";
    const auto fineSezione = testo.find(sezione);
    ASSERT_NE(fineSezione, std::string::npos);
    const auto riepilogo1 = testo.rfind("\n╔═══", fineSezione);
    ASSERT_NE(riepilogo1, std::string::npos);
    EXPECT_NE(testo.substr(riepilogo1, fineSezione - riepilogo1).find("Mac principale (invia lo schermo)"),
              std::string::npos);
    std::smatch chiusura;
    ASSERT_TRUE(std::regex_search(testo, chiusura, std::regex("\n=== Sessione terminata ===\nDurata: [0-9]+s\n$")));
    const auto riepilogo2 = testo.rfind("\n╔═══", static_cast<std::size_t>(chiusura.position(0)));
    ASSERT_GT(riepilogo2, fineSezione);
    EXPECT_NE(testo.find("║  Ruolo                   —\n", riepilogo2), std::string::npos)
        << "the role reset at the section";
    std::string catturato = testo.substr(inizioPresa, riepilogo2 - inizioPresa);
    catturato.erase(riepilogo1 - inizioPresa, fineSezione + sezione.size() - riepilogo1);
    EXPECT_TRUE(catturato == presa) << "file and console differ";
    EXPECT_EQ(catturato.find("Cattura disattivata"), std::string::npos);
    EXPECT_EQ(testo.find("Fine sessione"), std::string::npos) << "a section end while off writes nothing";

    // Each stream's bytes in their order: the stderr lines taken out, the
    // stdout ones remain as written.
    std::string fuori = presa;
    for (int i = 0; i < righeDaFilo; ++i)
        ASSERT_TRUE(togli(fuori, fuori.find(rigaErrore(i)), rigaErrore(i).size())) << i;
    ASSERT_TRUE(togli(fuori, fuori.find("ultima-2\n"), 9));
    std::string attesi;
    for (int i = 0; i < righeDaFilo; ++i) attesi += rigaFuori(i) + (i == righeDaFilo / 2 ? rigaLunga : "");
    attesi += "ultima-1\nultima-3\n";
    ASSERT_TRUE(std::regex_search(fuori, std::regex("^\\[[0-9T:Z-]+\\] \\[DiagnosticsLogger\\] Cattura attiva → " +
                                                    file[0].filename().string() + "\n")));
    EXPECT_TRUE(fuori.substr(fuori.find('\n') + 1) == attesi);
}

TEST_F(DiagnosticsLoggerTest, TwoStartsInOneSecondMakeTwoWholeFiles) {
    const auto risultato = esegui("stesso-secondo");
    ASSERT_EQ(risultato.status, 0) << risultato.output;
    const auto file = logs();
    ASSERT_EQ(file.size(), 2u);
    // Sorted, "-2" comes first.
    EXPECT_EQ(file[1].stem().string() + "-2", file[0].stem().string());
    for (const auto& [percorso, riga] : {std::pair{file[1], "nel primo\n"}, std::pair{file[0], "nel secondo\n"}}) {
        const std::string testo = contenuto(percorso);
        EXPECT_TRUE(testo.starts_with("╔══")) << percorso;
        EXPECT_NE(testo.find(riga), std::string::npos) << percorso;
        EXPECT_TRUE(std::regex_search(testo, std::regex("=== Sessione terminata ===\nDurata: [0-9]+s\n$"))) << percorso;
    }
}

TEST_F(DiagnosticsLoggerTest, AProcessHoldingThePipesDelaysTheStopBoundedly) {
    const auto risultato = esegui("figlio-appeso");
    ASSERT_EQ(risultato.status, 0) << risultato.output;
    const auto file = logs();
    ASSERT_EQ(file.size(), 1u);
    const std::string testo = contenuto(file[0]);
    EXPECT_NE(testo.find("prima dello stop\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(testo, std::regex("=== Sessione terminata ===\nDurata: [0-9]+s\n$")));
    EXPECT_NE(risultato.output.find("prima dello stop\n"), std::string::npos);
}

TEST_F(DiagnosticsLoggerTest, AFailedSwitchLeavesTheConsoleAsItWas) {
    const auto risultato = esegui("guasti");
    ASSERT_EQ(risultato.status, 0) << risultato.output;
    const char* passi[] = {"dup", "pipe", "dup2"};
    for (int quale = 0; quale < 6; ++quale) {
        EXPECT_NE(risultato.output.find("ancora-" + std::string(passi[quale / 2]) + "-" + std::to_string(quale) + "\n"),
                  std::string::npos);
        EXPECT_NE(risultato.output.find("ancora-errori-" + std::to_string(quale) + "\n"), std::string::npos);
    }
    EXPECT_NE(risultato.output.find("[DiagnosticsLogger] dup2 fail: EMFILE\n"), std::string::npos) << risultato.output;
    EXPECT_NE(risultato.output.find("[DiagnosticsLogger] pipe fail: EMFILE\n"), std::string::npos);
    EXPECT_EQ(risultato.output.find("Cattura attiva"), std::string::npos);
    // Each failed start keeps its file, header and all, and nothing else.
    const auto file = logs();
    ASSERT_EQ(file.size(), 6u);
    for (const auto& percorso : file)
        EXPECT_TRUE(contenuto(percorso).ends_with(
            "catturati)\n────────────────────────────────────────────────────────────────────\n\n"))
            << percorso;
}

TEST_F(DiagnosticsLoggerTest, TooFewDescriptorsLeaveTheConsoleAsItWas) {
    const auto risultato = esegui("pochi-descrittori");
    ASSERT_EQ(risultato.status, 0) << "no SIGPIPE, every check held: " << risultato.output;
    for (int piu = 0; piu < 5; ++piu) {
        EXPECT_NE(risultato.output.find("vivo-" + std::to_string(piu) + "\n"), std::string::npos) << piu;
        EXPECT_NE(risultato.output.find("vivo-errori-" + std::to_string(piu) + "\n"), std::string::npos) << piu;
    }
    EXPECT_NE(risultato.output.find("[DiagnosticsLogger] createFile fail: "), std::string::npos);
    EXPECT_NE(risultato.output.find("[DiagnosticsLogger] dup fail: EMFILE"), std::string::npos);
    EXPECT_NE(risultato.output.find("[DiagnosticsLogger] pipe fail: EMFILE"), std::string::npos);
}

TEST_F(DiagnosticsLoggerTest, RetentionAtTheStart) {
    const auto adesso = std::chrono::system_clock::now();
    fs::create_directories(cartella);
    const auto scrivi = [&](const std::string& nome, std::chrono::system_clock::time_point quando) {
        std::ofstream(cartella / nome) << "x";
        const timespec date[2] = {{std::chrono::system_clock::to_time_t(quando), 0},
                                  {std::chrono::system_clock::to_time_t(quando), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (cartella / nome).c_str(), date, 0), 0);
    };
    for (int i = 0; i < 12; ++i)
        scrivi("diagnostic-2000-01-01-0000" + std::to_string(10 + i) + ".log", adesso - std::chrono::hours(12 - i));
    scrivi("diagnostic-vecchio.log", adesso - 24h * 8);
    scrivi("note.txt", adesso - 24h * 30);
    scrivi(".x.log", adesso - 24h * 30);

    const auto risultato = esegui("conservazione");
    ASSERT_EQ(risultato.status, 0) << risultato.output;
    const auto file = logs();
    ASSERT_EQ(file.size(), 12u) << "11 logs and the hidden one";
    EXPECT_EQ(file[0].filename(), ".x.log");
    EXPECT_EQ(file[1].filename(), "diagnostic-2000-01-01-000012.log") << "the two oldest went";
    EXPECT_TRUE(fs::exists(cartella / "note.txt"));
    EXPECT_FALSE(fs::exists(cartella / "diagnostic-vecchio.log"));
}

} // namespace
} // namespace orvanto
