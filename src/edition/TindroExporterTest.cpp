// The edition copied onto a tmpfs "stick": whole or not at all.

#include "edition/TindroExporter.hpp"

#include "foundation/AppEdition.hpp"
#include "support/ChiavettaDiProva.hpp"
#include "support/TemporaryFolder.hpp"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

// Every entry under `radice`: its relative path → its mode and bytes.
std::map<std::string, std::string> contenuto(const fs::path& radice) {
    std::map<std::string, std::string> voci;
    for (const auto& voce : fs::recursive_directory_iterator(radice)) {
        struct stat stato {};
        ::lstat(voce.path().c_str(), &stato);
        std::string valore = std::to_string(stato.st_mode);
        if (S_ISREG(stato.st_mode)) valore += ":" + readFile(voce.path());
        voci[fs::relative(voce.path(), radice).string()] = valore;
    }
    return voci;
}

// The hidden entries the copy leaves at the stick's top, which should be none.
std::vector<std::string> nascoste(const fs::path& punto) {
    std::vector<std::string> trovate;
    for (const auto& voce : fs::directory_iterator(punto))
        if (voce.path().filename().string().front() == '.') trovate.push_back(voce.path().filename());
    return trovate;
}

// An edition as the build installs it: the program, its resources and the
// marker, in a few folders.
class Edizione {
  public:
    explicit Edizione(std::size_t byteProgramma = 300 << 10) {
        std::mt19937 casuale(7);
        std::string programma(byteProgramma, '\0');
        for (char& c : programma)
            c = static_cast<char>(casuale());
        folder_.write("Orvanto Tindro/bin/orvanto", programma);
        fs::permissions(radice() / "bin" / "orvanto", fs::perms(0755));
        folder_.write("Orvanto Tindro/share/orvanto/.receiver_only_edition", "");
        folder_.write("Orvanto Tindro/share/orvanto/l10n/it.json", R"({"tn.menu.prepara": "Prepara"})");
        folder_.write("Orvanto Tindro/share/orvanto/l10n/en.json", R"({"tn.menu.prepara": "Prepare"})");
        folder_.write("Orvanto Tindro/share/orvanto/icons/orvanto.png", std::string(5000, 'p'));
    }
    fs::path radice() const { return folder_.path() / "Orvanto Tindro"; }

  private:
    TemporaryFolder folder_;
};

TindroExporter::Chiavetta su(const ChiavettaDiProva& chiavetta) {
    return {chiavetta.punto(), "TINDRO", 0};
}

TEST(TindroExporter, CopiesTheEditionByteForByteAndItRunsAsTindro) {
    ChiavettaDiProva chiavetta(2 << 20);
    if (!chiavetta.pronta()) GTEST_SKIP() << chiavetta.failure();
    Edizione edizione;

    ASSERT_EQ(TindroExporter::copiaSu(edizione.radice(), su(chiavetta)), std::nullopt);
    const auto copia = chiavetta.punto() / "Orvanto Tindro";
    EXPECT_EQ(contenuto(copia), contenuto(edizione.radice()));
    EXPECT_EQ(::access((copia / "bin" / "orvanto").c_str(), X_OK), 0);
    EXPECT_EQ(AppEdition::detect(copia / "share" / "orvanto"), AppEdition::tindro);
    EXPECT_TRUE(nascoste(chiavetta.punto()).empty());
}

TEST(TindroExporter, ANewCopyReplacesAnEarlierOneWhole) {
    ChiavettaDiProva chiavetta(2 << 20);
    if (!chiavetta.pronta()) GTEST_SKIP() << chiavetta.failure();
    Edizione edizione;
    const auto copia = chiavetta.punto() / "Orvanto Tindro";
    fs::create_directories(copia / "bin");
    std::ofstream(copia / "bin" / "orvanto") << "old";
    std::ofstream(copia / "LEGGIMI-vecchio") << "old";

    ASSERT_EQ(TindroExporter::copiaSu(edizione.radice(), su(chiavetta)), std::nullopt);
    EXPECT_EQ(contenuto(copia), contenuto(edizione.radice()));
    EXPECT_TRUE(nascoste(chiavetta.punto()).empty());
}

// A failure halfway, or a stop request, leaves the stick as it was.
TEST(TindroExporter, AFailedOrStoppedCopyLeavesNoPartFolderAndTheEarlierCopyIntact) {
    struct Caso {
        const char* nome;
        std::size_t byteChiavetta;
        int errnoAtteso;
        // Failing writes or stopping after this many writes; -1: never.
        int scrittureFallite;
        int scrittureFermo;
    };
    for (const Caso& caso : {Caso{"the third write fails", 2 << 20, EIO, 3, -1},
                             Caso{"the stick is too small", 256 << 10, ENOSPC, -1, -1},
                             Caso{"quitting mid-copy", 2 << 20, ECANCELED, -1, 2}}) {
        SCOPED_TRACE(caso.nome);
        ChiavettaDiProva chiavetta(caso.byteChiavetta);
        if (!chiavetta.pronta()) GTEST_SKIP() << chiavetta.failure();
        Edizione edizione;
        const auto copia = chiavetta.punto() / "Orvanto Tindro";
        fs::create_directories(copia / "bin");
        std::ofstream(copia / "bin" / "orvanto") << "earlier";
        const auto prima = contenuto(copia);

        std::stop_source fermo;
        int scritture = 0;
        const auto scrittura = [&](int fd, const void* dati, std::size_t quanti) -> ssize_t {
            ++scritture;
            if (scritture == caso.scrittureFermo) fermo.request_stop();
            if (scritture == caso.scrittureFallite) {
                errno = EIO;
                return -1;
            }
            return ::write(fd, dati, quanti);
        };
        const auto esito =
            TindroExporter::copiaSu(edizione.radice(), su(chiavetta), fermo.get_token(), scrittura);
        ASSERT_TRUE(esito);
        EXPECT_EQ(esito->codice, caso.errnoAtteso);
        EXPECT_NE(esito->descrizione.find(std::strerror(caso.errnoAtteso)), std::string::npos)
            << esito->descrizione;
        EXPECT_EQ(contenuto(copia), prima);
        EXPECT_TRUE(nascoste(chiavetta.punto()).empty());
    }
}

TEST(TindroExporter, ALinkInTheEditionIsRefusedAndNothingIsLeft) {
    ChiavettaDiProva chiavetta(2 << 20);
    if (!chiavetta.pronta()) GTEST_SKIP() << chiavetta.failure();
    Edizione edizione;
    fs::create_symlink("/etc", edizione.radice() / "share" / "fuori");

    const auto esito = TindroExporter::copiaSu(edizione.radice(), su(chiavetta));
    ASSERT_TRUE(esito);
    EXPECT_EQ(esito->codice, ELOOP);
    EXPECT_TRUE(fs::is_empty(chiavetta.punto()));
}

TEST(TindroExporter, AMissingStickOrEditionIsAnErrorNamingIt) {
    TemporaryFolder folder;
    Edizione edizione;
    const auto senzaChiavetta =
        TindroExporter::copiaSu(edizione.radice(), {folder.path() / "non-montata", "X", 0});
    ASSERT_TRUE(senzaChiavetta);
    EXPECT_EQ(senzaChiavetta->codice, ENOENT);
    EXPECT_NE(senzaChiavetta->descrizione.find("non-montata"), std::string::npos);

    const auto senzaEdizione = TindroExporter::copiaSu(folder.path() / "niente", {folder.path(), "X", 0});
    ASSERT_TRUE(senzaEdizione);
    EXPECT_EQ(senzaEdizione->codice, ENOENT);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(TindroExporter, SizeCountsFilesAndLinksAsThemselves) {
    TemporaryFolder folder;
    folder.write("a/uno", std::string(1000, 'x'));
    folder.write("a/b/due", std::string(24, 'y'));
    fs::create_symlink("/usr", folder.path() / "a" / "collegamento");
    EXPECT_EQ(TindroExporter::dimensione(folder.path() / "a"), 1000 + 24 + 4);
    EXPECT_EQ(TindroExporter::dimensione(folder.path() / "assente"), 0);
}

} // namespace
} // namespace orvanto
