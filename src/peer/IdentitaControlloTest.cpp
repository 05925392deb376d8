#include "peer/IdentitaControllo.hpp"

#include "peer/ArchivioControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "platform/defaults/TestChild.hpp"
#include "support/TemporaryFolder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// This program's exclusive rename: in a child told so, it fails with EINVAL
// as on file systems without one (FUSE, NFS, older overlays); otherwise it
// is the system's. Defined here, it stands in for the C library's.
extern "C" int renameat2(int daCartella, const char* da, int aCartella, const char* a,
                         unsigned int flag) noexcept {
    if ((flag & RENAME_NOREPLACE) && std::getenv("ORVANTO_TEST_SENZA_RENAME_ESCLUSIVO")) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, daCartella, da, aCartella, a, flag));
}

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A child loads the identity once, as a process does, and prints
// "<public key hex or 'nessuna'> <errno> <signature length>".
const bool figlio = [] {
    const char* ruolo = TestChild::role();
    if (!ruolo || std::strcmp(ruolo, "identita") != 0) return false;
    const auto chiave = IdentitaControllo::chiavePubblica();
    const Bytes a(32, 1), b(32, 2);
    std::printf("%s %d %zu\n", chiave ? AutorizzazioniControllo::esadecimale(*chiave).c_str() : "nessuna",
                IdentitaControllo::erroreChiave(), IdentitaControllo::firma(a, b).size());
    std::fflush(stdout);
    ::_exit(0);
}();

struct Esito {
    std::string chiave;
    int errore = -1;
    std::size_t firma = 0;
};

Esito leggiEsito(const TestChild::Result& risultato) {
    Esito esito;
    // Log lines come first; the answer is the last line.
    std::string testo = risultato.output;
    while (!testo.empty() && testo.back() == '\n')
        testo.pop_back();
    const std::string ultima = testo.substr(testo.find_last_of('\n') + 1);
    char chiave[80] = {};
    if (std::sscanf(ultima.c_str(), "%79s %d %zu", chiave, &esito.errore, &esito.firma) == 3)
        esito.chiave = chiave;
    return esito;
}

// The file systems a key is made on: one with an exclusive rename, and one without.
enum class Rinomina { esclusiva, assente };
const Rinomina ogniRinomina[] = {Rinomina::esclusiva, Rinomina::assente};

std::vector<std::string> ambiente(const fs::path& dati, Rinomina rinomina = Rinomina::esclusiva) {
    std::vector<std::string> voci{"ORVANTO_TEST_CHILD=identita", "XDG_DATA_HOME=" + dati.string(),
                                  "HOME=" + dati.string()};
    if (rinomina == Rinomina::assente) voci.push_back("ORVANTO_TEST_SENZA_RENAME_ESCLUSIVO=1");
    return voci;
}

Esito caricaIn(const fs::path& dati, Rinomina rinomina = Rinomina::esclusiva) {
    TestChild figlio(ambiente(dati, rinomina));
    return leggiEsito(figlio.finish());
}

mode_t modo(const fs::path& percorso) {
    struct stat s {};
    EXPECT_EQ(::lstat(percorso.c_str(), &s), 0) << percorso;
    return s.st_mode & 07777;
}

std::uintmax_t dimensione(const fs::path& percorso) {
    std::error_code e;
    return fs::file_size(percorso, e);
}

// A data folder and where the key goes in it.
struct Dati {
    TemporaryFolder dati;
    fs::path cartella() const { return dati.path() / "Orvanto" / "Controllo"; }
    fs::path file() const { return cartella() / "chiave-identita.bin"; }
};

class Identita : public ::testing::Test, protected Dati {};

const char* nomeDi(Rinomina rinomina) {
    return rinomina == Rinomina::esclusiva ? "exclusive rename" : "no exclusive rename (EINVAL)";
}

TEST(IdentitaSuOgniFileSystem, TwoProcessesStartingTogetherShareOneNewKey) {
    for (const Rinomina rinomina : ogniRinomina) {
        SCOPED_TRACE(nomeDi(rinomina));
        Dati d;
        std::vector<std::unique_ptr<TestChild>> figli;
        for (int i = 0; i < 4; ++i)
            figli.push_back(std::make_unique<TestChild>(ambiente(d.dati.path(), rinomina)));
        std::vector<Esito> esiti;
        for (auto& f : figli)
            esiti.push_back(leggiEsito(f->finish()));
        ASSERT_EQ(esiti[0].chiave.size(), 64u);
        for (const auto& e : esiti) {
            EXPECT_EQ(e.chiave, esiti[0].chiave);
            EXPECT_EQ(e.errore, 0);
            EXPECT_EQ(e.firma, 64u);
        }
        EXPECT_EQ(dimensione(d.file()), 32u);
        EXPECT_EQ(modo(d.file()), 0600u);
        EXPECT_EQ(modo(d.cartella()), 0700u);
        struct stat s {};
        ASSERT_EQ(::stat(d.file().c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, ::geteuid());
        EXPECT_EQ(s.st_nlink, 1u) << "the temporary name is gone";
        // Nothing but the key: no temporary file left behind by the loser.
        EXPECT_EQ(std::distance(fs::directory_iterator(d.cartella()), fs::directory_iterator()), 1);
        // A later process reads the same key.
        EXPECT_EQ(caricaIn(d.dati.path(), rinomina).chiave, esiti[0].chiave);
    }
}

TEST(IdentitaSuOgniFileSystem, ADamagedKeyIsMovedAsideAndReplaced) {
    for (const Rinomina rinomina : ogniRinomina) {
        SCOPED_TRACE(nomeDi(rinomina));
        Dati d;
        d.dati.write("Orvanto/Controllo/chiave-identita.bin", std::string(31, 'k'));
        const Esito esito = caricaIn(d.dati.path(), rinomina);
        EXPECT_EQ(esito.chiave.size(), 64u);
        EXPECT_EQ(dimensione(d.file()), 32u);
        int accanto = 0;
        for (const auto& voce : fs::directory_iterator(d.cartella())) {
            if (voce.path().filename().string().starts_with("chiave-identita.bin.guasta-")) {
                ++accanto;
                EXPECT_EQ(dimensione(voce.path()), 31u);
            }
        }
        EXPECT_EQ(accanto, 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(d.cartella()), fs::directory_iterator()), 2);
    }
}

TEST_F(Identita, AKeyThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(file()); // EISDIR
    const Esito esito = caricaIn(dati.path());
    EXPECT_EQ(esito.chiave, "nessuna");
    EXPECT_EQ(esito.errore, EISDIR);
    EXPECT_EQ(esito.firma, 0u); // the empty signature every verifier refuses
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(Identita, AFolderThatIsNotPrivatelyOursIsRefusedOrTightened) {
    // A symlinked folder.
    TemporaryFolder altrove;
    fs::create_directories(dati.path() / "Orvanto");
    fs::create_directory_symlink(altrove.path(), cartella());
    Esito esito = caricaIn(dati.path());
    EXPECT_EQ(esito.chiave, "nessuna");
    EXPECT_TRUE(fs::is_empty(altrove.path()));
    fs::remove(cartella());

    // A group- and world-readable folder is tightened before the key goes in.
    fs::create_directories(cartella());
    ::chmod(cartella().c_str(), 0755);
    esito = caricaIn(dati.path());
    EXPECT_EQ(esito.chiave.size(), 64u);
    EXPECT_EQ(modo(cartella()), 0700u);

    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    fs::remove(file());
    ASSERT_EQ(::chown(cartella().c_str(), 65534, 65534), 0);
    esito = caricaIn(dati.path());
    EXPECT_EQ(esito.chiave, "nessuna");
    EXPECT_EQ(esito.errore, EPERM);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Identita, NoDataFolderMeansNoIdentity) {
    TestChild figlio({"ORVANTO_TEST_CHILD=identita"});
    const Esito esito = leggiEsito(figlio.finish());
    EXPECT_EQ(esito.chiave, "nessuna");
    EXPECT_EQ(esito.firma, 0u);
}

Bytes chiave(std::uint8_t primo, std::uint8_t riempi = 0x33) {
    Bytes k(32, riempi);
    k[0] = primo;
    return k;
}

TEST(Resoconto, IsTheSameWhicheverSideBuildsIt) {
    const Bytes a = chiave(0x10), b = chiave(0x90);
    const Bytes ab = IdentitaControllo::resoconto(a, b);
    EXPECT_EQ(ab.size(), 91u);
    EXPECT_EQ(ab, IdentitaControllo::resoconto(b, a));
    EXPECT_EQ(Bytes(ab.begin() + 27, ab.begin() + 59), a);
}

TEST(Resoconto, SignaturesVerifyOnlyWhenEverythingMatches) {
    TemporaryFolder dati;
    ::setenv("XDG_DATA_HOME", dati.path().c_str(), 1);
    const Bytes a = chiave(1), b = chiave(2);
    const Bytes firmata = IdentitaControllo::firma(a, b);
    ASSERT_EQ(firmata.size(), 64u);
    const auto pubblica = *IdentitaControllo::chiavePubblica();
    const Bytes identita(pubblica.begin(), pubblica.end());
    EXPECT_TRUE(IdentitaControllo::verifica(firmata, identita, a, b));
    EXPECT_TRUE(IdentitaControllo::verifica(firmata, identita, b, a));
    for (std::size_t i = 0; i < firmata.size(); ++i) {
        Bytes alterata = firmata;
        alterata[i] ^= 0x80;
        EXPECT_FALSE(IdentitaControllo::verifica(alterata, identita, a, b)) << i;
    }
    EXPECT_FALSE(IdentitaControllo::verifica(firmata, identita, a, chiave(3)));
    EXPECT_FALSE(IdentitaControllo::verifica(Bytes(firmata.begin(), firmata.end() - 1), identita, a, b));
    EXPECT_FALSE(IdentitaControllo::verifica(firmata, Bytes(identita.begin(), identita.end() - 1), a, b));
    EXPECT_FALSE(IdentitaControllo::verifica(firmata, chiave(7), a, b));
}

TEST(Impronta, IsEightLowerCaseHexDigits) {
    EXPECT_EQ(IdentitaControllo::impronta(Bytes{0x0a, 0xB0, 0x01, 0xff, 0x55}), "0ab001ff");
    EXPECT_EQ(IdentitaControllo::impronta(Bytes{0x01}), "01");
    EXPECT_EQ(IdentitaControllo::impronta(Bytes{}), "");
}

} // namespace
} // namespace orvanto
