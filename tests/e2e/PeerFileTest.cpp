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
#include <limits>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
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
    // The 4 GiB land on this machine's disk: without room for them the
    // listener's refusal, not its memory, would be measured.
    constexpr std::uintmax_t servono = 5ull << 30;
    const std::uintmax_t libero = fs::space(fs::temp_directory_path()).available;
    if (libero < servono)
        GTEST_SKIP() << "the 4 GiB need 5 GiB free in " << fs::temp_directory_path() << ", and "
                     << libero / (1u << 20) << " MiB are";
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

// What the listener printed of each kind since the last look, counted once
// its commands caught up with what it printed before.
struct Conti {
    Ricevente& r;
    std::map<std::string, std::size_t> visti;
    static inline const std::vector<std::string> generi = {"arrivo", "interrotto", "errore", "rifiuto",
                                                           "fine"};

    explicit Conti(Ricevente& ricevente) : r(ricevente) { (void)nuovi(); }
    std::map<std::string, std::size_t> nuovi() {
        r.pari->scrivi("conti");
        EXPECT_TRUE(r.pari->riga("conti"));
        std::map<std::string, std::size_t> diff;
        for (const auto& genere : generi) {
            const auto ora = r.pari->quante(genere);
            if (ora != visti[genere]) diff[genere] = ora - visti[genere];
            visti[genere] = ora;
        }
        return diff;
    }
    // The listener's counts: refused off the cable, too many hellos, cut before the identity, busy.
    std::string conti() {
        r.pari->scrivi("conti");
        return r.pari->riga("conti").value_or("");
    }
};

using Righe = std::map<std::string, std::size_t>;

// Each row: the sender's fault, what it reads, what the listener reports
// (its callbacks, and for a connection that never got past the handshake
// the reason its log gives); the receive folder is empty after every row.
TEST(PeerFile, IGuastiDelMittente) {
    TemporaryFolder origine;
    const fs::path file = origine.path() / "f.bin";
    scrivi(file, 2'000'000, 3);
    const fs::path photos = origine.path() / "Photos";
    fs::create_directories(photos / "dentro");
    scrivi(photos / "a", 10, 4);
    scrivi(photos / "dentro" / "b", 70'000, 5);
    const std::vector<std::string> conFile{"--file", file.string()},
        conCartella{"--cartella", photos.string()};
    const auto con = [](std::vector<std::string> opzioni, const std::string& guasto) {
        opzioni.insert(opzioni.end(), {"--guasto", guasto});
        return opzioni;
    };
    // A session's error reaches the listener's suErrore once, and its end suFine once.
    const Righe interrotto{{"interrotto", 1}, {"errore", 1}, {"fine", 1}}, errore{{"errore", 1}, {"fine", 1}};
    struct Riga {
        const char* nome;
        std::vector<std::string> opzioni;
        std::vector<std::string> letto;
        Righe riportato;
        std::string motivo; // in the log line of a connection closed before the identity
    };
    const std::vector<Riga> righe = {
        {"impronta del file", con(conFile, "impronta"), {"pronto 1", "ricevuta 3"}, interrotto, ""},
        {"impronta della cartella", con(conCartella, "impronta"), {"pronto 1", "ricevuta 3"}, interrotto, ""},
        {"spazio scarso", {"--generati", "250"}, {"pronto 2"}, errore, ""},
        {"oltre il totale annunciato", con(conCartella, "oltre"), {"pronto 1", "ricevuta 9"}, interrotto, ""},
        {"un pezzo", con(conCartella, "unpezzo"), {"pronto 1", "ricevuta 5"}, interrotto, ""},
        {"33 pezzi", con(conCartella, "pezzi33"), {"pronto 1", "ricevuta 4"}, interrotto, ""},
        {"oltre il massimo", con(conFile, "enorme"), {"pronto 9"}, errore, ""},
        {"il massimo arriva allo spazio", con(conFile, "massimo"), {"pronto 2"}, errore, ""},
        {"corto, poi il tempo scade", con(conFile, "corto"), {"pronto 1", "ricevuta 9"}, interrotto, ""},
        {"un file dopo il sì a una misura",
         con(conFile, "dopomisura"),
         {"risposta si", "pronto 9"},
         errore,
         ""},
        // The intent lies outside the signed transcript: the handshake passes.
        {"un relè cambia l'intento", con(conFile, "rele"), {"risposta si", "pronto 9"}, errore, ""},
        {"il protocollo vecchio", con(conFile, "kzf1"), {"vecchio 0"}, {{"rifiuto", 1}, {"fine", 1}}, ""},
        {"un'altra magia", con(conFile, "magia"), {"chiusa 0"}, {}, "magia sbagliata"},
        {"lo stesso ruolo", con(conFile, "ruolo"), {"errore salutoStorto"}, {}, "salutoStorto"},
        {"intento 3", con(conFile, "intento3"), {"errore connessioneChiusa"}, {}, "salutoStorto"},
        {"il suo saluto rimandato", con(conFile, "eco"), {"chiusa 0"}, {}, "salutoStorto"},
        {"muto", con(conFile, "muto"), {"chiusa 0"}, {}, ""},
    };
    // Short reads once consent is given, a disk of 300 MB, a log line for each failure.
    Ricevente r({"--lettura", "2000", "--spazio", "300000000", "--righe", "0"});
    // How many descriptors the listener holds, once they stay so for a while, or `sopra` at most.
    const auto descrittori = [&](long long sopra) {
        const auto uno = [&] {
            r.pari->scrivi("descrittori");
            return std::stoll(r.pari->riga("descrittori").value_or("-1"));
        };
        long long n = uno();
        for (const auto limite = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < limite;) {
            std::this_thread::sleep_for(200ms);
            const long long poi = uno();
            if (poi == n && n <= sopra) break;
            n = poi;
        }
        return n;
    };
    {
        // The first item sets up what every later one shares (the settings and their watch).
        Invio primo(r, conFile);
        EXPECT_TRUE(primo.pari.riga0("ricevuta 1")) << primo.pari.tutto();
        ASSERT_TRUE(r.pari->riga("fine", 60s));
        fs::remove(r.cartella.path() / "f.bin");
    }
    const long long prima = descrittori(std::numeric_limits<long long>::max());
    Conti conti(r);
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.nome);
        {
            Invio invio(r, riga.opzioni);
            for (const auto& letto : riga.letto)
                EXPECT_TRUE(invio.pari.riga0(letto)) << invio.pari.tutto();
        }
        // A session's last word; before it the sender may be done already.
        if (riga.riportato.contains("fine")) EXPECT_TRUE(r.pari->riga("fine", 60s));
        EXPECT_EQ(conti.nuovi(), riga.riportato) << r.pari->tutto();
        if (!riga.motivo.empty())
            EXPECT_TRUE(r.pari->conTesto("prima dell'identità: " + riga.motivo)) << r.pari->tutto();
        EXPECT_TRUE(r.nomi().empty());
    }
    // The older peer's refusal names nobody.
    EXPECT_TRUE(r.pari->conTesto("rifiuto \t"));
    // No row left a descriptor open.
    EXPECT_EQ(descrittori(prima), prima);
}

// Each phase of the handshake has its own deadline, and the whole of it
// one more from the accept: a trickler is cut at its phase's, a peer that
// keeps every phase just in time at the whole's.
TEST(PeerFile, ITempiDelSaluto) {
    const std::vector<std::string> fasi{"--magia", "6000", "--saluto", "6000", "--identita", "6000"};
    Ricevente r(fasi);
    Conti conti(r);
    {
        Invio goccia(r, {"--misura", "1", "--guasto", "goccia", "--passo", "300"});
        const auto tagliata = goccia.pari.riga("tagliata");
        ASSERT_TRUE(tagliata);
        EXPECT_LT(std::stoi(*tagliata), 39) << "bytes of the hello";
    }
    {
        Invio puntuale(r, {"--misura", "1", "--guasto", "puntuale", "--passo", "3000"});
        EXPECT_TRUE(puntuale.pari.riga0("risposta si")) << puntuale.pari.tutto();
        EXPECT_TRUE(puntuale.pari.riga0("ricevuta 1")) << puntuale.pari.tutto();
    }
    // Neither was cut before the identity: the trickler's phase ended it, without a word.
    EXPECT_TRUE(r.pari->riga("fine", 60s));
    EXPECT_EQ(conti.nuovi(), (Righe{{"fine", 1}}));
    EXPECT_EQ(conti.conti(), "0 0 0 0");

    // The same peer, with the whole handshake bounded by less than its three phases.
    auto conTaglio = fasi;
    conTaglio.insert(conTaglio.end(), {"--taglio", "6000"});
    Ricevente corto(conTaglio);
    Conti contiCorto(corto);
    {
        Invio puntuale(corto, {"--misura", "1", "--guasto", "puntuale", "--passo", "3000"});
        EXPECT_FALSE(puntuale.pari.riga0("risposta si", 0s)) << puntuale.pari.tutto();
    }
    EXPECT_EQ(contiCorto.conti(), "0 0 1 0");
    EXPECT_EQ(contiCorto.nuovi(), Righe{});
}

} // namespace
