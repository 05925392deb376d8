// File-transfer peers in processes of their own on 127.0.0.1 (the
// listener's test seam), each with its own identity: a hand-written sender
// and a real listener, what arrives and what a faulty sender reads.

#include "PeerFileProva.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using PeerFileProva::dataEModo;
using PeerFileProva::Ricevente;
using PeerFileProva::scrivi;

namespace {

const bool preparato = (isolateSettings(), true);

struct Pari : PariProcesso {
    explicit Pari(std::vector<std::string> argomenti) : PariProcesso(PEER_FILE, std::move(argomenti)) {}
};

// A sender's run to its end: the lines it read.
struct Invio {
    Pari pari;
    Invio(const Ricevente& verso, std::vector<std::string> opzioni, std::chrono::seconds entro = 60s)
        : pari([&] {
              std::vector<std::string> argomenti{"scrivi", verso.porta};
              argomenti.insert(argomenti.end(), opzioni.begin(), opzioni.end());
              return argomenti;
          }()) {
        EXPECT_TRUE(pari.riga0("fatto", entro)) << pari.tutto();
    }
};

bool uguali(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    return true;
}

struct stat statoDi(const fs::path& percorso) {
    struct stat s {};
    ::stat(percorso.c_str(), &s);
    return s;
}

TEST(PeerFile, UnFileGrandeArrivaIdentico) {
    TemporaryFolder origine;
    const fs::path file = origine.path() / "grande.bin";
    scrivi(file, 300ull << 20, 7);
    Ricevente r;
    Invio invio(r, {"--file", file.string()}, 300s);
    EXPECT_TRUE(invio.pari.riga0("ricevuta 1")) << invio.pari.tutto();
    const auto arrivo = r.pari->riga("arrivo");
    ASSERT_TRUE(arrivo);
    EXPECT_TRUE(arrivo->starts_with("grande.bin\t314572800\t")) << *arrivo;
    EXPECT_TRUE(uguali(file, r.cartella.path() / "grande.bin"));
    EXPECT_EQ(r.nomi(), std::vector<std::string>{"grande.bin"});
}

TEST(PeerFile, UnaCartellaArrivaConModiEDate) {
    TemporaryFolder origine;
    const fs::path album = origine.path() / "Album";
    fs::create_directories(album / "vuota" / "anche");
    fs::create_directories(album / "dentro");
    scrivi(album / "dentro" / "foto.jpg", 3'000'001, 1);
    scrivi(album / "zero", 0, 0);
    dataEModo(album / "dentro" / "foto.jpg", 1'400'000'000, 0640);
    dataEModo(album / "zero", 1'300'000'000, 0600);
    dataEModo(album / "vuota" / "anche", 1'200'000'000, 0750);
    dataEModo(album / "vuota", 1'100'000'000, 0700);
    dataEModo(album / "dentro", 1'000'000'000, 0755);
    dataEModo(album, 1'500'000'000, 0755);
    Ricevente r;
    Invio invio(r, {"--cartella", album.string()});
    EXPECT_TRUE(invio.pari.riga0("ricevuta 1")) << invio.pari.tutto();
    const auto arrivo = r.pari->riga("arrivo");
    ASSERT_TRUE(arrivo);
    EXPECT_TRUE(arrivo->starts_with("Album (2 file)\t3000001\t")) << *arrivo;
    EXPECT_EQ(r.nomi(), std::vector<std::string>{"Album"});
    const fs::path giunta = r.cartella.path() / "Album";
    EXPECT_TRUE(uguali(album / "dentro" / "foto.jpg", giunta / "dentro" / "foto.jpg"));
    EXPECT_EQ(fs::file_size(giunta / "zero"), 0u);
    const mode_t umask = [] {
        const mode_t u = ::umask(022);
        ::umask(u);
        return u;
    }();
    for (const auto& [relativo, secondi, modo] :
         std::vector<std::tuple<std::string, std::int64_t, mode_t>>{{"dentro/foto.jpg", 1'400'000'000, 0640},
                                                                    {"zero", 1'300'000'000, 0600},
                                                                    {"vuota/anche", 1'200'000'000, 0750},
                                                                    {"vuota", 1'100'000'000, 0700},
                                                                    {"dentro", 1'000'000'000, 0755},
                                                                    {".", 1'500'000'000, 0755}}) {
        SCOPED_TRACE(relativo);
        const auto s = statoDi(giunta / relativo);
        EXPECT_EQ(s.st_mtime, secondi);
        EXPECT_EQ(s.st_mode & 0777, modo & ~umask);
    }
}

TEST(PeerFile, UnaMisuraNonPortaArrivi) {
    Ricevente r;
    Invio invio(r, {"--misura", "64", "--nome", "prova"});
    EXPECT_TRUE(invio.pari.riga0("pronto 1"));
    EXPECT_TRUE(invio.pari.riga0("ricevuta 1")) << invio.pari.tutto();
    EXPECT_TRUE(r.pari->riga("fine"));
    EXPECT_EQ(r.pari->quante("arrivo"), 0u);
    EXPECT_TRUE(r.nomi().empty());
}

// On a memory file system where there is one: the test is of the transfer, not of the disk.
struct InMemoria {
    std::optional<std::string> prima;
    InMemoria() {
        if (const char* t = std::getenv("TMPDIR")) prima = t;
        if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~InMemoria() {
        if (prima)
            ::setenv("TMPDIR", prima->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
};

TEST(PeerFile, MilleEMilleFileVuotiArrivano) {
    const InMemoria inMemoria;
    TemporaryFolder origine;
    const fs::path albero = origine.path() / "Albero";
    constexpr int cartelle = 120, perCartella = 1000;
    for (int c = 0; c < cartelle; ++c) {
        const fs::path cartella = albero / ("c" + std::to_string(c));
        fs::create_directories(cartella);
        for (int f = 0; f < perCartella; ++f)
            ::close(::open((cartella / std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    Ricevente r;
    Invio invio(r, {"--cartella", albero.string()}, 280s);
    EXPECT_TRUE(invio.pari.riga0("ricevuta 1")) << invio.pari.tutto();
    const auto arrivo = r.pari->riga("arrivo");
    ASSERT_TRUE(arrivo);
    EXPECT_TRUE(arrivo->starts_with("Albero (120000 file)\t0\t")) << *arrivo;
}

// The sender never waits for the disk: the socket's back-pressure holds it,
// and the listener keeps its two chunk buffers and nothing more.
TEST(PeerFile, QuattroGiBSuUnDiscoLentoNonGonfianoLaMemoria) {
    // AddressSanitizer keeps every freed block a while (its quarantine) and
    // gives each new thread a stack of its own for returned frames: the
    // listener's own memory is what is measured.
    const char* opzioni = std::getenv("ASAN_OPTIONS");
    const std::string primaDi = opzioni ? opzioni : "";
    ::setenv(
        "ASAN_OPTIONS",
        (primaDi + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_stack_use_after_return=0")
            .c_str(),
        1);
    Ricevente r({"--lento", "1500"});
    if (opzioni)
        ::setenv("ASAN_OPTIONS", primaDi.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    {
        // The first item sets up what every later one shares (the crypto library, the settings).
        Invio primo(r, {"--generati", "16"});
        ASSERT_TRUE(r.pari->riga("arrivo"));
    }
    r.pari->scrivi("picco");
    const auto prima = r.pari->riga("picco");
    ASSERT_TRUE(prima);
    Invio invio(r, {"--generati", "4096"}, 280s);
    EXPECT_TRUE(invio.pari.riga0("ricevuta 1")) << invio.pari.tutto();
    ASSERT_TRUE(r.pari->riga("arrivo"));
    r.pari->scrivi("picco");
    const auto dopo = r.pari->riga("picco");
    ASSERT_TRUE(dopo);
    const long long crescita = std::stoll(*dopo) - std::stoll(*prima);
    std::printf("picco di memoria: %s kB prima, %s kB dopo 4 GiB\n", prima->c_str(), dopo->c_str());
    EXPECT_LT(crescita, 6 * 1024) << "kB";
}

// Each row: the sender's fault, the receipt it reads, whether the listener
// reports the item interrupted; the receive folder is empty after.
TEST(PeerFile, IGuastiDelMittente) {
    TemporaryFolder origine;
    const fs::path file = origine.path() / "f.bin";
    scrivi(file, 2'000'000, 3);
    fs::create_directories(origine.path() / "Photos");
    scrivi(origine.path() / "Photos" / "a", 10, 4);
    struct Riga {
        std::vector<std::string> opzioni;
        std::string ricevuta;
    };
    const std::vector<Riga> righe = {
        {{"--file", file.string(), "--guasto", "impronta"}, "ricevuta 3"},
        {{"--file", file.string(), "--guasto", "corto"}, "ricevuta 9"},
        {{"--cartella", (origine.path() / "Photos").string(), "--guasto", "oltre"}, "ricevuta 9"},
    };
    Ricevente r({"--lettura", "1000"});
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.opzioni[1] + " " + riga.opzioni[3]);
        Invio invio(r, riga.opzioni);
        EXPECT_TRUE(invio.pari.riga0(riga.ricevuta)) << invio.pari.tutto();
        EXPECT_TRUE(r.pari->riga("interrotto"));
        EXPECT_TRUE(r.pari->riga("errore"));
        EXPECT_TRUE(r.pari->riga("fine"));
        EXPECT_TRUE(r.nomi().empty());
    }
}

} // namespace
