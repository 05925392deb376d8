#include "transfer/Voci.hpp"

#include "support/TemporaryFolder.hpp"
#include "transfer/ErroreCanale.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

using Riga = std::tuple<int, std::string, std::int64_t>;

std::vector<Riga> righe(const std::vector<Voce>& voci) {
    std::vector<Riga> r;
    for (const auto& v : voci)
        r.emplace_back(v.genere, v.relativo, v.dimensione);
    return r;
}

// The listing as another user (uid and gid 65534) sees it, in a child
// process: one "genere size path" line per entry, then the total. Needs root.
std::string elencoDaAltroUtente(const fs::path& percorso) {
    int tubo[2];
    if (::pipe(tubo) != 0) return "pipe";
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        ::close(tubo[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const auto elenco = Voci::elenca(percorso);
        std::string testo;
        for (const auto& v : elenco.voci)
            testo += std::to_string(v.genere) + " " + std::to_string(v.dimensione) + " " + v.relativo + "\n";
        testo += "total " + std::to_string(elenco.totale) + "\n";
        const bool scritto =
            ::write(tubo[1], testo.data(), testo.size()) == static_cast<ssize_t>(testo.size());
        ::_exit(scritto ? 0 : 3);
    }
    ::close(tubo[1]);
    std::string testo;
    char blocco[4096];
    for (ssize_t n; (n = ::read(tubo[0], blocco, sizeof blocco)) > 0;)
        testo.append(blocco, static_cast<std::size_t>(n));
    ::close(tubo[0]);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    return WIFEXITED(stato) && WEXITSTATUS(stato) == 0 ? testo : "child failed: " + std::to_string(stato);
}

TEST(Voci, AFolderListsItsFilesAndFoldersOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to list as another user";
    TemporaryFolder qui;
    fs::permissions(qui.path(), fs::perms(0755));
    const fs::path foto = qui.path() / "Photos";
    qui.write("Photos/a.jpg", "0123456789");
    qui.write("Photos/.DS_Store", "xx");
    fs::create_symlink(foto / "a.jpg", foto / "l");
    ASSERT_EQ(::mkfifo((foto / "tubo").c_str(), 0644), 0);
    qui.write("Photos/chiusa/dentro", "segreto");
    fs::permissions(foto, fs::perms(0755));
    fs::permissions(foto / "a.jpg", fs::perms(0644));
    fs::permissions(foto / "chiusa", fs::perms::none);

    const std::string atteso = "1 0 Photos\n2 10 Photos/a.jpg\n1 0 Photos/chiusa\ntotal 10\n";
    const std::string visto = elencoDaAltroUtente(foto);
    // Siblings come in the file system's order.
    EXPECT_TRUE(visto == atteso || visto == "1 0 Photos\n1 0 Photos/chiusa\n2 10 Photos/a.jpg\ntotal 10\n")
        << visto;

    const auto elenco = Voci::elenca(foto);
    ASSERT_FALSE(elenco.voci.empty());
    EXPECT_EQ(elenco.voci.front().permessi, 0755);
    struct stat st;
    ASSERT_EQ(::lstat(foto.c_str(), &st), 0);
    EXPECT_EQ(elenco.voci.front().modificato, st.st_mtim.tv_sec);
}

TEST(Voci, AFileAMissingPathAndALinkToAFolder) {
    TemporaryFolder qui;
    qui.write("r.txt", "abc");
    qui.write("vera/x", "12");
    fs::create_directory_symlink(qui.path() / "vera", qui.path() / "Album");

    EXPECT_EQ(righe(Voci::elenca(qui.path() / "r.txt").voci), (std::vector<Riga>{{2, "r.txt", 3}}));
    EXPECT_EQ(Voci::elenca(qui.path() / "r.txt").totale, 3);
    const auto manca = Voci::elenca(qui.path() / "manca");
    EXPECT_TRUE(manca.voci.empty());
    EXPECT_EQ(manca.totale, 0);
    const auto album = Voci::elenca(qui.path() / "Album/");
    EXPECT_EQ(righe(album.voci), (std::vector<Riga>{{1, "Album", 0}, {2, "Album/x", 2}}));
    EXPECT_EQ(album.reale, qui.path() / "vera");
}

TEST(Voci, EntryHeaders) {
    const auto fine = Voce{}.testa();
    std::array<std::uint8_t, 28> attesa{'K', 'Z', 'E', '1'};
    EXPECT_EQ(fine, attesa);

    const Voce voce{Voce::file, "Photos/a.jpg", 0x0102030405, -2, 04755};
    const auto testa = voce.testa();
    EXPECT_EQ(testa[4], 2);
    EXPECT_EQ(testa[6] * 256 + testa[7], 12);
    EXPECT_EQ(Voce::leggiTesta(testa), (Voce::Testa{2, 12, 0x0102030405, -2, 04755}));

    auto storta = testa;
    storta[3] = '2';
    EXPECT_EQ(Voce::leggiTesta(storta), std::nullopt);
    EXPECT_EQ(Voce::leggiTesta(std::span(testa).first(27)), std::nullopt);
}

TEST(Voci, OpeningRefusesWhatIsNoRegularFile) {
    TemporaryFolder qui;
    qui.write("f", "abc");
    const Descrittore fd = Voci::apri(qui.path() / "f");
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    char letto[3];
    EXPECT_EQ(::read(fd.get(), letto, 3), 3);

    ASSERT_EQ(::mkfifo((qui.path() / "tubo").c_str(), 0644), 0);
    fs::create_symlink(qui.path() / "f", qui.path() / "l");
    for (const char* nome : {"tubo", "l", "manca"}) {
        try {
            Voci::apri(qui.path() / nome);
            ADD_FAILURE() << nome << " opened";
        } catch (const ErroreCanale& e) {
            EXPECT_EQ(e.caso(), ErroreCanale::Caso::fileNonLeggibile) << nome;
            EXPECT_EQ(e.chiave(), "ft.err.unreadable");
            EXPECT_EQ(e.testo(), (qui.path() / nome).string());
        }
    }
}

} // namespace
} // namespace orvanto
