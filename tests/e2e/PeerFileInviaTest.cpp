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
    // 64 chunks of 1 MiB, every byte 0x5A, announced as a measurement named "prova".
    EXPECT_EQ(r.pari->riga("annuncio"), "4 67108864 prova");
    EXPECT_EQ(r.pari->riga("trame"), "voce 1 fine 1 pezzi 64 byte 67108864 riempitivo 64");
    EXPECT_TRUE(r.pari->riga("fine"));
    EXPECT_EQ(r.pari->quante("arrivo"), 0u);
    EXPECT_TRUE(fs::is_empty(r.cartella.path()));
}

// The record of receivers' keys across sending processes of one home, each
// row a sender of its own and what the listener read once the handshake was
// done. Two listeners of one home answer with one key: one asks its user
// (the digits shown, a yes), one says yes without asking. A question the
// sender leaves holds its source back: another key under a pinned name meets
// a listener that does not ask, save the one row that shows that question end.
TEST(PeerFileInvia, IlRegistroDeiRiceventiTraProcessi) {
    TemporaryFolder origine;
    const fs::path file = origine.path() / "nota.txt";
    scrivi(file, 100, 5);
    TemporaryFolder casa, casaStudio, casaCucina;
    Ricevente studioChiede({"--chiedi", "si"}, &casaStudio), studio({}, &casaStudio);
    Ricevente cucinaChiede({"--chiedi", "si"}, &casaCucina), cucina({}, &casaCucina);
    // Another key under a given name, whose user leaves the question open.
    Ricevente impostore({"--chiedi", "tace", "--chiave-nuova", "Studio"});
    Ricevente ignoto;
    ASSERT_EQ(studioChiede.chiave, studio.chiave);
    ASSERT_EQ(cucinaChiede.chiave, cucina.chiave);

    const std::string nulla = "pezzi 0 byte 0 riempitivo 0";
    const std::string nota = "voce 1 fine 1 pezzi 1 byte 100 riempitivo 0";
    struct Riga {
        const char* cosa;
        Ricevente& verso;
        std::vector<std::string> opzioni;
        std::string esito; // "esito BYTES", "misura" or "errore CASE"
        bool codice;       // shown, then taken away
        std::string trame;
    };
    const std::vector<Riga> righe{
        {"a yes without the digits from a key never pinned",
         studio,
         {"--servizio", "Studio"},
         "errore nonAbbinato",
         false,
         nulla},
        {"a yes after the digits pins it", studioChiede, {"--servizio", "Studio"}, "esito 100", true, nota},
        {"pinned, it may say yes without them", studio, {"--servizio", "Studio"}, "esito 100", false, nota},
        {"another key under the pinned name, refused before any answer",
         impostore,
         {"--servizio", "Studio"},
         "errore chiaveCambiata",
         false,
         nulla},
        {"the pinned key under a new name passes",
         studio,
         {"--servizio", "Studio #2"},
         "esito 100",
         false,
         nota},
        {"and pins it there too", cucina, {"--servizio", "Studio #2"}, "errore chiaveCambiata", false, nulla},
        {"a second service pinned", cucinaChiede, {"--servizio", "Cucina"}, "esito 100", true, nota},
        {"leaves the first", cucina, {"--servizio", "Studio"}, "errore chiaveCambiata", false, nulla},
        {"forgetting a key",
         studio,
         {"--servizio", "Studio", "--dimentica", studio.chiave},
         "errore nonAbbinato",
         false,
         nulla},
        {"frees both its names", cucina, {"--servizio", "Studio"}, "esito 100", false, nota},
        {"and the other", cucina, {"--servizio", "Studio #2"}, "esito 100", false, nota},
        {"forgetting all",
         cucina,
         {"--servizio", "Cucina", "--dimentica", "tutte"},
         "errore nonAbbinato",
         false,
         nulla},
        {"frees every name", studioChiede, {"--servizio", "Studio"}, "esito 100", true, nota},
        {"a measurement to an unknown key goes on",
         ignoto,
         {"--misura", "64"},
         "misura",
         false,
         "voce 1 fine 1 pezzi 64 byte 67108864 riempitivo 64"},
        {"and pins nothing", ignoto, {"--servizio", "Studio #3"}, "errore nonAbbinato", false, nulla},
    };
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.cosa);
        auto opzioni = riga.opzioni;
        if (riga.esito != "misura") opzioni.insert(opzioni.end(), {"--file", file.string()});
        Invio invio(riga.verso, opzioni, &casa);
        const auto esito = invio.pari.riga("esito", 0s);
        const auto misura = invio.pari.riga("misura", 0s);
        const auto errore = invio.errore();
        EXPECT_EQ(esito    ? "esito " + *esito
                  : misura ? "misura"
                           : "errore " + errore.substr(0, errore.find('\t')),
                  riga.esito)
            << invio.pari.tutto();
        if (riga.codice) {
            const auto mostrato = invio.pari.riga("codice", 0s);
            EXPECT_EQ(mostrato, riga.verso.pari->riga("domanda"));
            EXPECT_EQ(invio.pari.riga("codice", 0s), "-");
        }
        EXPECT_EQ(riga.verso.pari->riga("trame"), riga.trame);
        EXPECT_EQ(invio.pari.quante("codice"), riga.codice ? 2u : 0u);
        if (&riga.verso == &impostore) EXPECT_EQ(impostore.pari->riga("decaduta"), "annullata");
    }
    EXPECT_EQ(studio.pari->quante("arrivo") + studioChiede.pari->quante("arrivo") +
                  cucina.pari->quante("arrivo") + cucinaChiede.pari->quante("arrivo"),
              7u);
    EXPECT_EQ(impostore.pari->quante("arrivo") + ignoto.pari->quante("arrivo"), 0u);
}

} // namespace
