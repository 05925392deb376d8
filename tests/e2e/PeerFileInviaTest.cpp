// The application's sender in a process of its own ("invia") against a real
// listener in another ("ascolta") on 127.0.0.1, the listener's test seam:
// what arrives, and what the record of receivers' keys lets through, kept
// from one sending process to the next.

#include "PeerFileProva.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Impronta.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using PeerFileProva::dataEModo;
using PeerFileProva::Ricevente;
using PeerFileProva::scrivi;

namespace {

const bool preparato = (isolateSettings(), true);

// A sender's run to its end, in its own home unless one is shared.
struct Invio {
    PariProcesso pari;
    Invio(const Ricevente& verso, std::vector<std::string> opzioni, const TemporaryFolder* casa = nullptr,
          std::chrono::seconds entro = 60s)
        : pari(
              PEER_FILE,
              [&] {
                  std::vector<std::string> argomenti{"invia", verso.porta, "--servizio", "Studio"};
                  argomenti.insert(argomenti.end(), opzioni.begin(), opzioni.end());
                  return argomenti;
              }(),
              casa) {
        EXPECT_TRUE(pari.riga0("fatto", entro)) << pari.tutto();
    }
    std::string esito() { return pari.riga("esito", 0s).value_or("-"); }
    std::string errore() { return pari.riga("errore", 0s).value_or("-"); }
};

// The size and running checksum of a file, read in pieces.
std::pair<std::uintmax_t, std::uint64_t> firma(const fs::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    std::vector<char> blocco(1 << 20);
    Impronta impronta;
    while (in) {
        in.read(blocco.data(), static_cast<std::streamsize>(blocco.size()));
        impronta.aggiungi(std::span(reinterpret_cast<const std::uint8_t*>(blocco.data()),
                                    static_cast<std::size_t>(in.gcount())));
    }
    return {fs::file_size(percorso), impronta.valore()};
}

mode_t umaskCorrente() {
    const mode_t u = ::umask(022);
    ::umask(u);
    return u;
}

TEST(PeerFileInvia, UnFileGrandeEUnAlberoArrivanoIdentici) {
    TemporaryFolder origine;
    const fs::path grande = origine.path() / "grande.bin";
    scrivi(grande, 300ull << 20, 7);
    const fs::path album = origine.path() / "Album";
    fs::create_directories(album / "vuota" / "anche");
    fs::create_directories(album / "dentro");
    scrivi(album / "dentro" / "foto.jpg", 3'000'001, 1);
    scrivi(album / "zero", 0, 0);
    const std::vector<std::tuple<std::string, std::int64_t, mode_t>> attributi{
        {"dentro/foto.jpg", 1'400'000'000, 0640}, {"zero", 1'300'000'000, 0600},
        {"vuota/anche", 1'200'000'000, 0750},     {"vuota", 1'100'000'000, 0700},
        {"dentro", 1'000'000'000, 0755},          {".", 1'500'000'000, 0755}};
    for (const auto& [relativo, secondi, modo] : attributi)
        dataEModo(album / relativo, secondi, modo);
    // Asked once: the first send pins the key, the second passes on it.
    Ricevente r({"--chiedi", "si"});
    TemporaryFolder casa;
    {
        Invio invio(r, {"--file", grande.string()}, &casa, 280s);
        EXPECT_TRUE(invio.pari.riga("codice"));
        EXPECT_EQ(invio.esito(), std::to_string(300ull << 20));
    }
    ASSERT_TRUE(r.pari->riga("arrivo", 60s));
    EXPECT_EQ(firma(r.cartella.path() / "grande.bin"), firma(grande));
    fs::remove(r.cartella.path() / "grande.bin");
    Invio invio(r, {"--cartella", album.string()}, &casa);
    EXPECT_EQ(invio.esito(), "3000001");
    ASSERT_TRUE(r.pari->riga("arrivo"));
    const fs::path giunta = r.cartella.path() / "Album";
    EXPECT_EQ(firma(giunta / "dentro" / "foto.jpg"), firma(album / "dentro" / "foto.jpg"));
    EXPECT_EQ(fs::file_size(giunta / "zero"), 0u);
    EXPECT_TRUE(fs::is_empty(giunta / "vuota" / "anche"));
    for (const auto& [relativo, secondi, modo] : attributi) {
        SCOPED_TRACE(relativo);
        struct stat s {};
        ASSERT_EQ(::stat((giunta / relativo).c_str(), &s), 0);
        EXPECT_EQ(s.st_mtime, secondi);
        EXPECT_EQ(s.st_mode & 0777, modo & ~umaskCorrente());
    }
}

TEST(PeerFileInvia, ILinkPortanoIlBersaglioColLoroNomeEUnaCartellaContaSulTotale) {
    TemporaryFolder origine;
    scrivi(origine.path() / "real.txt", 1000, 2);
    fs::create_symlink("real.txt", origine.path() / "link.txt");
    const fs::path vera = origine.path() / "vera";
    fs::create_directories(vera / "sotto");
    scrivi(vera / "sotto" / "a", 2 << 20, 3);
    scrivi(vera / "b", (1 << 20) + 10, 4);
    fs::create_directory_symlink("vera", origine.path() / "collegata");
    Ricevente r({"--chiedi", "si"});
    TemporaryFolder casa;
    {
        Invio invio(r, {"--file", (origine.path() / "link.txt").string()}, &casa);
        EXPECT_EQ(invio.esito(), "1000");
    }
    ASSERT_TRUE(r.pari->riga("arrivo"));
    EXPECT_EQ(firma(r.cartella.path() / "link.txt"), firma(origine.path() / "real.txt"));
    EXPECT_FALSE(fs::exists(r.cartella.path() / "real.txt"));

    Invio invio(r, {"--file", (origine.path() / "collegata").string()}, &casa);
    constexpr long long totale = (3 << 20) + 10;
    EXPECT_EQ(invio.esito(), std::to_string(totale));
    std::vector<long long> fatti;
    while (const auto riga = invio.pari.riga("avanzamento", 0s)) {
        EXPECT_TRUE(riga->ends_with(" " + std::to_string(totale))) << *riga;
        fatti.push_back(std::stoll(*riga));
    }
    ASSERT_GE(fatti.size(), 4u);
    EXPECT_TRUE(std::ranges::is_sorted(fatti));
    EXPECT_EQ(fatti.back(), totale);
    ASSERT_TRUE(r.pari->riga("arrivo"));
    EXPECT_EQ(firma(r.cartella.path() / "collegata" / "sotto" / "a"), firma(vera / "sotto" / "a"));
    EXPECT_EQ(firma(r.cartella.path() / "collegata" / "b"), firma(vera / "b"));
}

TEST(PeerFileInvia, UnaMisuraDaUnFiguraSenzaArrivi) {
    // A key never pinned that never asks: filler carries nothing of the user's.
    Ricevente r;
    Invio invio(r, {"--misura", "64"});
    const auto misura = invio.pari.riga("misura", 0s);
    ASSERT_TRUE(misura) << invio.pari.tutto();
    EXPECT_GT(std::stod(*misura), 0);
    EXPECT_TRUE(r.pari->riga("fine"));
    EXPECT_EQ(r.pari->quante("arrivo"), 0u);
    EXPECT_TRUE(fs::is_empty(r.cartella.path()));
}

// The record of receivers' keys across sending processes of one home.
TEST(PeerFileInvia, IlRegistroDeiRiceventiTraProcessi) {
    TemporaryFolder origine;
    const fs::path file = origine.path() / "nota.txt";
    scrivi(file, 100, 5);
    TemporaryFolder casa;
    {
        // A yes without the digits from a key never pinned: nothing announced.
        Ricevente sordo;
        Invio invio(sordo, {"--file", file.string()}, &casa);
        EXPECT_TRUE(invio.errore().starts_with("nonAbbinato\t")) << invio.pari.tutto();
        EXPECT_TRUE(sordo.pari->riga("fine"));
        EXPECT_EQ(sordo.pari->quante("arrivo"), 0u);
    }
    Ricevente r({"--chiedi", "si"});
    {
        Invio invio(r, {"--file", file.string()}, &casa);
        const auto mostrato = invio.pari.riga("codice", 0s);
        const auto chiesto = r.pari->riga("domanda");
        ASSERT_TRUE(mostrato && chiesto);
        EXPECT_EQ(*mostrato, *chiesto);
        EXPECT_EQ(invio.pari.riga("codice", 0s), "-");
        EXPECT_EQ(invio.esito(), "100");
        EXPECT_TRUE(r.pari->riga("arrivo"));
    }
    {
        // Another key under the pinned name: refused before any answer, the question taken away.
        Ricevente impostore({"--chiedi", "tace", "--chiave-nuova", "Studio"});
        Invio invio(impostore, {"--file", file.string()}, &casa);
        EXPECT_TRUE(invio.errore().starts_with("chiaveCambiata\t")) << invio.pari.tutto();
        EXPECT_EQ(invio.pari.quante("codice"), 0u);
        EXPECT_EQ(impostore.pari->riga("decaduta"), "annullata");
        EXPECT_EQ(impostore.pari->quante("arrivo"), 0u);
    }
    // The pinned key passes in a third process, under its name and under a new one.
    for (const char* servizio : {"Studio", "Studio #2"}) {
        Invio invio(r, {"--file", file.string(), "--servizio", servizio}, &casa);
        EXPECT_EQ(invio.esito(), "100") << servizio;
        EXPECT_TRUE(r.pari->riga("arrivo"));
    }
}

} // namespace
