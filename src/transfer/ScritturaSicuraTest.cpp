#include "transfer/ScritturaSicura.hpp"

#include "platform/resources/Resources.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/ErroreScrittura.hpp"
#include "transfer/Impronta.hpp"
#include "transfer/TestoByte.hpp"

#include <barrier>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/statvfs.h>
#include <thread>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
namespace S = ScritturaSicura;

// The ErroreScrittura an operation threw, or none.
template <class F> std::optional<ErroreScrittura> erroreScrittura(F&& operazione) {
    try {
        operazione();
    } catch (const ErroreScrittura& e) {
        return e;
    }
    return std::nullopt;
}

std::string letto(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::shared_ptr<const CartellaAperta> aperta(const fs::path& cartella) {
    auto c = CartellaAperta::apri(cartella);
    EXPECT_TRUE(c) << cartella;
    return std::make_shared<const CartellaAperta>(std::move(*c));
}

// Plenty of room, whatever the machine's disk holds.
std::int64_t moltoSpazio(const fs::path&) {
    return std::int64_t{1} << 50;
}

TEST(ScritturaSicura, PeerNamesAreCleaned) {
    const std::string lungo = std::string(246, 'a') + ".txt";
    const std::string estensione30 = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string conEstensione = std::string(210, 'b') + "." + estensione30;
    std::string quattroByte;
    while (quattroByte.size() < 220)
        quattroByte += "\xF0\x9F\x98\x80";
    const struct {
        std::string nome;
        std::optional<std::string> pulito;
    } casi[]{
        {"..hidden", "hidden"},
        {".", std::nullopt},
        {"...", std::nullopt},
        {"", std::nullopt},
        {"a:b\tc", "abc"},
        {" name ", "name"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},
        {"x/y/report.pdf", "report.pdf"},
        {"a\x7F\n/", "a"},
        {lungo, std::string(187, 'a') + ".txt"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(S::nomeSicuro(caso.nome, false), caso.pulito) << caso.nome;

    const auto corto = S::nomeSicuro(conEstensione, false);
    ASSERT_TRUE(corto);
    EXPECT_TRUE(corto->ends_with("." + estensione30.substr(0, 24))) << *corto;
    EXPECT_EQ(corto->size(), 190 - 24 + 1 + 24);

    const auto tagliato = S::nomeSicuro(quattroByte, false);
    ASSERT_TRUE(tagliato);
    EXPECT_LE(tagliato->size(), 190u);
    EXPECT_EQ(tagliato->size() % 4, 0u) << "cut inside a character";
    EXPECT_EQ(quattroByte.substr(0, tagliato->size()), *tagliato);

    EXPECT_EQ(S::nomeSicuro("..", true), std::nullopt);
    EXPECT_EQ(S::nomeSicuro(".gitignore", true), ".gitignore");
}

TEST(ScritturaSicura, RelativePathsKeepOneToThirtyTwoCleanPieces) {
    std::string trentadue = "p";
    for (int i = 1; i < 32; ++i)
        trentadue += "/p";
    EXPECT_EQ(S::relativoSicuro("a/../b"), "a/b");
    EXPECT_EQ(S::relativoSicuro("//a/./.gitignore/"), "a/.gitignore");
    EXPECT_EQ(S::relativoSicuro(trentadue), trentadue);
    EXPECT_EQ(S::relativoSicuro(trentadue + "/p"), std::nullopt);
    EXPECT_EQ(S::relativoSicuro("../.."), std::nullopt);
    EXPECT_EQ(S::relativoSicuro(""), std::nullopt);
}

TEST(ScritturaSicura, ShownNamesLoseInvisibleCharacters) {
    EXPECT_EQ(S::nomeDaMostrare("a\u202Eb\u2066c\u200Bd"), "abcd");
}

TEST(ScritturaSicura, RerootingAndNames) {
    EXPECT_EQ(S::riradica("/d/.in", "/d/.in", "/d/Album"), "/d/Album");
    EXPECT_EQ(S::riradica("/d/.in/x/y", "/d/.in", "/d/Album"), "/d/Album/x/y");
    EXPECT_EQ(S::riradica("/d/.inx/y", "/d/.in", "/d/Album"), "/d/.inx/y");
    EXPECT_EQ(S::parziale("/d/report.pdf"), "/d/.report.pdf.parziale");
    const std::regex uuid(
        R"(\.Orvanto-in-arrivo-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})");
    const auto arrivo = S::cartellaInArrivo("/d");
    EXPECT_EQ(arrivo.parent_path(), "/d");
    EXPECT_TRUE(std::regex_match(arrivo.filename().string(), uuid)) << arrivo;
    EXPECT_NE(S::cartellaInArrivo("/d"), arrivo);
}

TEST(ScritturaSicura, ALinkLeadingOutIsOutside) {
    TemporaryFolder qui, fuori;
    fs::create_directory_symlink(fuori.path(), qui.path() / "esce");
    EXPECT_FALSE(S::dentro(qui.path() / "esce" / "x" / "y", qui.path()));
    EXPECT_TRUE(S::dentro(qui.path() / "nuova" / "x", qui.path()));
    EXPECT_TRUE(S::dentro(qui.path(), qui.path()));
    EXPECT_FALSE(S::dentro(qui.path() / ".." / "x", qui.path()));

    const auto radice = aperta(qui.path());
    fs::create_directory(qui.path() / ".in");
    fs::create_directory_symlink(fuori.path(), qui.path() / ".in" / "esce");
    const auto e = erroreScrittura([&] { S::voce(radice, ".in", "Photos/esce/x.jpg", false); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->caso(), ErroreScrittura::Caso::fuoriDallaCartella);
    EXPECT_EQ(e->testo(), (qui.path() / ".in/esce/x.jpg").string());
}

TEST(ScritturaSicura, AReceiveFolderReachedThroughALinkAcceptsItsPaths) {
    TemporaryFolder qui;
    fs::create_directory(qui.path() / "vera");
    fs::create_directory_symlink(qui.path() / "vera", qui.path() / "via");
    EXPECT_TRUE(S::dentro(qui.path() / "via" / "a.txt", qui.path() / "via"));

    const auto bersaglio = S::prepara(qui.path() / "via", "a.txt", 0, moltoSpazio);
    const Descrittore fd = S::creaParziale(bersaglio);
    ASSERT_TRUE(fd) << std::strerror(errno);
    EXPECT_EQ(S::concludi(bersaglio, 1, 1), qui.path() / "vera" / "a.txt");
    EXPECT_TRUE(fs::is_regular_file(qui.path() / "vera" / "a.txt"));
    S::togli(bersaglio.parziale());
}

TEST(ScritturaSicura, ASubFolderSwappedForALinkOutIsNeverWrittenThrough) {
    TemporaryFolder qui, fuori;
    const auto radice = aperta(qui.path());
    fs::create_directory(qui.path() / ".in");
    const auto cartella = S::voce(radice, ".in", "Album/sub", true);
    ASSERT_TRUE(S::creaCartella(cartella));
    const auto file = S::voce(radice, ".in", "Album/sub/x.jpg", false);

    fs::rename(qui.path() / ".in" / "sub", qui.path() / "spostata");
    fs::create_directory_symlink(fuori.path(), qui.path() / ".in" / "sub");
    errno = 0;
    const Descrittore fd = S::creaParziale(file);
    EXPECT_FALSE(fd);
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << std::strerror(errno);
    EXPECT_TRUE(fs::is_empty(fuori.path()));
}

TEST(ScritturaSicura, AOnePieceFileEntryIsOutside) {
    TemporaryFolder qui;
    const auto radice = aperta(qui.path());
    fs::create_directory(qui.path() / ".in");
    for (const char* relativo : {"Photos", "Photos/..", "../.."}) {
        const auto e = erroreScrittura([&] { S::voce(radice, ".in", relativo, false); });
        ASSERT_TRUE(e) << relativo;
        EXPECT_EQ(e->caso(), ErroreScrittura::Caso::fuoriDallaCartella) << relativo;
    }
    const auto propria = S::voce(radice, ".in", "Photos", true);
    EXPECT_EQ(propria.finale(), qui.path() / ".in");
    const auto dentro = S::voce(radice, ".in", "Photos/../../x", false);
    EXPECT_EQ(dentro.finale(), qui.path() / ".in" / "x");
    EXPECT_EQ(dentro.parziale(), qui.path() / ".in" / "x.parziale");
    EXPECT_EQ(erroreScrittura([&] { S::voce(radice, ".in", "", false); })->caso(),
              ErroreScrittura::Caso::nomeInaccettabile);
    std::set<std::string> nomi;
    for (const auto& voce : fs::recursive_directory_iterator(qui.path()))
        nomi.insert(voce.path().filename().string());
    EXPECT_EQ(nomi, std::set<std::string>{".in"}) << "nothing beside the staging folder, nothing in it";
}

TEST(ScritturaSicura, NamesTakenOnDiskGiveTheNextFree) {
    TemporaryFolder qui;
    qui.write(".report.pdf.parziale", "");
    qui.write("notes", "");
    const auto report = S::prepara(qui.path(), "report.pdf", 10, moltoSpazio);
    const auto notes = S::prepara(qui.path(), "notes", 10, moltoSpazio);
    EXPECT_EQ(report.nome, "report-2.pdf");
    EXPECT_EQ(report.parziale(), qui.path() / ".report-2.pdf.parziale");
    EXPECT_EQ(notes.nome, "notes-2");
    EXPECT_EQ(erroreScrittura([&] { S::prepara(qui.path(), "...", 10, moltoSpazio); })->caso(),
              ErroreScrittura::Caso::nomeInaccettabile);
    S::togli(report.parziale());
    S::togli(notes.parziale());
}

TEST(ScritturaSicura, TwoFilesOfOneNameAtOnceGetTwoNames) {
    TemporaryFolder qui;
    const auto cartella = aperta(qui.path());
    // By the free-name rule alone both would take "name": nothing is on disk yet.
    EXPECT_EQ(S::percorsoLibero(*cartella, "name"), "name");
    EXPECT_EQ(S::percorsoLibero(*cartella, "name"), "name");
    for (int giro = 0; giro < 100; ++giro) {
        std::barrier via(2);
        std::optional<S::Bersaglio> primo, secondo;
        const auto prepara = [&](std::optional<S::Bersaglio>& esito) {
            via.arrive_and_wait();
            esito = S::prepara(qui.path(), "name", 0, moltoSpazio);
        };
        std::thread a(prepara, std::ref(primo)), b(prepara, std::ref(secondo));
        a.join();
        b.join();
        ASSERT_TRUE(primo && secondo);
        EXPECT_EQ((std::set<std::string>{primo->nome, secondo->nome}),
                  (std::set<std::string>{"name", "name-2"}))
            << "round " << giro;
        S::togli(primo->parziale());
        S::togli(secondo->parziale());
    }
}

TEST(ScritturaSicura, ItemsShareTheFreeSpaceUntilOneEnds) {
    TemporaryFolder qui;
    std::int64_t liberi = S::margine + 1000;
    const auto spazio = [&](const fs::path&) { return liberi; };
    const auto primo = S::prepara(qui.path(), "uno", 600, spazio);
    const auto e = erroreScrittura([&] { S::prepara(qui.path(), "due", 600, spazio); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->caso(), ErroreScrittura::Caso::spazioInsufficiente);
    EXPECT_EQ(e->serve(), 600);
    EXPECT_EQ(e->liberi(), liberi - 600);
    for (const char* lingua : {"it", "en"}) {
        const auto tabelle = L10n::Tables::load(Resources::root() / "l10n", lingua);
        const std::string testo = e->descrizione(tabelle);
        EXPECT_NE(testo.find(testoByte(600, tabelle)), std::string::npos) << testo;
        EXPECT_NE(testo.find(testoByte(liberi - 600, tabelle)), std::string::npos) << testo;
        EXPECT_EQ(testo.find('%'), std::string::npos) << testo;
    }
    // Bytes on disk leave the volume's free space and the reservation alike.
    S::scritti(primo.parziale(), 300);
    liberi -= 300;
    EXPECT_EQ(erroreScrittura([&] { S::prepara(qui.path(), "due", 600, spazio); })->liberi(), liberi - 300);
    S::togli(primo.parziale());
    const auto secondo = S::prepara(qui.path(), "due", 600, spazio);
    S::togli(secondo.parziale());
    EXPECT_EQ(erroreScrittura([&] {
                  S::prepara(qui.path() / "x", "y", 0, [](const fs::path&) { return 0; });
              })->liberi(),
              0);
}

TEST(ScritturaSicura, FreeSpaceIsTheVolumesOrNothing) {
    TemporaryFolder qui;
    struct statvfs volume;
    ASSERT_EQ(::statvfs(qui.path().c_str(), &volume), 0);
    const auto atteso = static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize);
    // Others write to the same volume meanwhile.
    EXPECT_NEAR(static_cast<double>(S::spazioLibero(qui.path())), static_cast<double>(atteso),
                64.0 * (1 << 20));
    EXPECT_EQ(S::spazioLibero(qui.path() / "manca"), 0);
}

// renameat2 on a file system without RENAME_NOREPLACE.
int senzaNoReplace(int, const char*, int, const char*) {
    errno = EINVAL;
    return -1;
}

TEST(ScritturaSicura, WithoutTheExclusiveRenameAFileNeverReplacesOne) {
    TemporaryFolder qui;
    qui.write("nuovo", "nuovo");
    qui.write("a.txt", "vecchio");
    const auto cartella = aperta(qui.path());
    const auto spostato =
        S::rinominaSenzaSovrascrivere(*cartella, "nuovo", *cartella, "a.txt", senzaNoReplace);
    EXPECT_EQ(spostato.nome, "a-2.txt");
    EXPECT_EQ(letto(qui.path() / "a.txt"), "vecchio");
    EXPECT_EQ(letto(qui.path() / "a-2.txt"), "nuovo");
    EXPECT_FALSE(fs::exists(qui.path() / "nuovo"));
}

TEST(ScritturaSicura, WithoutTheExclusiveRenameAFolderLandsBesideAnEmptyOne) {
    TemporaryFolder qui;
    fs::create_directory(qui.path() / "Album");
    qui.write(".in/foto.jpg", "foto");
    const auto cartella = aperta(qui.path());
    const auto spostato = S::rinominaSenzaSovrascrivere(*cartella, ".in", *cartella, "Album", senzaNoReplace);
    EXPECT_EQ(spostato.nome, "Album-2");
    EXPECT_TRUE(fs::is_empty(qui.path() / "Album"));
    EXPECT_EQ(letto(qui.path() / "Album-2" / "foto.jpg"), "foto");
}

TEST(ScritturaSicura, AThousandTakenNamesGiveEEXIST) {
    TemporaryFolder qui;
    qui.write("s", "");
    const auto cartella = aperta(qui.path());
    int tentativi = 0;
    const auto preso = [&](int, const char*, int, const char*) {
        ++tentativi;
        errno = EEXIST;
        return -1;
    };
    const auto spostato = S::rinominaSenzaSovrascrivere(*cartella, "s", *cartella, "t", preso);
    EXPECT_EQ(spostato.nome, std::nullopt);
    EXPECT_EQ(spostato.errore, EEXIST);
    EXPECT_EQ(tentativi, 1000);
    const auto altro = S::rinominaSenzaSovrascrivere(*cartella, "manca", *cartella, "t");
    EXPECT_EQ(altro.errore, ENOENT);
}

TEST(ScritturaSicura, AFileIsMovedIntoPlaceOnlyWhenItsChecksumMatches) {
    TemporaryFolder qui;
    const auto vuoto = S::prepara(qui.path(), "vuoto", 0, moltoSpazio);
    ASSERT_TRUE(S::creaParziale(vuoto));
    EXPECT_FALSE(S::creaParziale(vuoto)) << "made twice";
    EXPECT_EQ(S::concludi(vuoto, Impronta().valore(), Impronta().valore()), qui.path() / "vuoto");
    S::togli(vuoto.parziale());

    const auto rotto = S::prepara(qui.path(), "rotto", 3, moltoSpazio);
    {
        const Descrittore fd = S::creaParziale(rotto);
        ASSERT_EQ(::write(fd.get(), "abc", 3), 3);
    }
    // A file of that name that came meanwhile is never replaced.
    const auto e = erroreScrittura([&] { S::concludi(rotto, 1, 2); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->caso(), ErroreScrittura::Caso::improntaDiversa);
    EXPECT_FALSE(fs::exists(rotto.parziale()));
    EXPECT_FALSE(fs::exists(qui.path() / "rotto"));
    S::togli(rotto.parziale());

    const auto giusto = S::prepara(qui.path(), "giusto", 0, moltoSpazio);
    ASSERT_TRUE(S::creaParziale(giusto));
    qui.write("giusto", "arrivato prima");
    EXPECT_EQ(S::concludi(giusto, 7, 7), qui.path() / "giusto-2");
    EXPECT_EQ(letto(qui.path() / "giusto"), "arrivato prima");
    S::togli(giusto.parziale());
}

TEST(ScritturaSicura, LeftoversGoSaveWhatIsRegistered) {
    TemporaryFolder qui, fuori;
    fuori.write("tenuto", "fuori");
    qui.write(".x.parziale", "");
    qui.write(".Orvanto-in-arrivo-1/a/b.parziale", "");
    fs::create_symlink(fuori.path() / "tenuto", qui.path() / ".Orvanto-in-arrivo-1" / "a" / "l");
    fs::create_directory_symlink(fuori.path(), qui.path() / ".Orvanto-in-arrivo-1" / "d");
    qui.write(".y.parziale", "");
    qui.write(".Orvanto-in-arrivo-2/c", "");
    qui.write("x.parziale", "");
    qui.write(".hidden", "");
    S::registra(qui.path() / ".y.parziale");
    S::registra(qui.path() / ".Orvanto-in-arrivo-2");

    S::pulisciResidui(qui.path());
    std::set<std::string> rimasti;
    for (const auto& voce : fs::directory_iterator(qui.path()))
        rimasti.insert(voce.path().filename().string());
    EXPECT_EQ(rimasti,
              (std::set<std::string>{".y.parziale", ".Orvanto-in-arrivo-2", "x.parziale", ".hidden"}));
    EXPECT_EQ(letto(fuori.path() / "tenuto"), "fuori");
    S::togli(qui.path() / ".y.parziale");
    S::togli(qui.path() / ".Orvanto-in-arrivo-2");
    S::pulisciResidui(qui.path() / "manca");
}

} // namespace
} // namespace orvanto
