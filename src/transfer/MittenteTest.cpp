#include "transfer/Mittente.hpp"

#include "peer/TestControllo.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Annulla.hpp"
#include "transfer/Ascoltatore.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/Protocollo.hpp"
#include "transfer/TestoFT.hpp"

#include <condition_variable>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <variant>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const bool preparato = TestControllo::preparaProcesso();

void scrivi(const fs::path& percorso, std::size_t quanti, char seme) {
    std::ofstream out(percorso, std::ios::binary);
    for (std::size_t i = 0; i < quanti; ++i)
        out.put(static_cast<char>(seme + static_cast<char>(i * 7 + (i >> 10))));
}

std::string contenuto(const fs::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using Risultato = std::variant<Mittente::Esito, ErroreCanale>;

ErroreCanale errore(const Risultato& r) {
    return std::holds_alternative<ErroreCanale>(r) ? std::get<ErroreCanale>(r)
                                                   : ErroreCanale::connessioneChiusa();
}
const Mittente::Esito* esito(const Risultato& r) {
    return std::get_if<Mittente::Esito>(&r);
}

// How the receiving user answers.
enum class Modo { giaConsentito, chiedeESi, chiedeETace };

// A real listener in this process, answering as `modo` says, and the sender's side of it.
struct InviaFile : ::testing::Test {
    TemporaryFolder arrivo;
    TemporaryFolder origine;
    Crypto::SigningKey chiaveMia = Crypto::SigningKey::generate();
    Crypto::SigningKey chiaveSua = Crypto::SigningKey::generate();
    Crypto::SigningKey chiaveNuova = Crypto::SigningKey::generate();
    std::atomic<Modo> modo{Modo::giaConsentito};
    std::shared_ptr<Ascoltatore> ascoltatore;
    std::uint16_t porta = 0;
    std::size_t descrittori = 0;

    std::mutex serratura;
    std::vector<Ascoltatore::Arrivo> arrivi;
    std::vector<bool> decadute; // each question taken away: true when it expired
    int errori = 0;
    std::vector<ConsensiFile::Risposta> inSospeso;

    void SetUp() override {
        scalda();
        DestinatariFile::dimenticaTutte();
        descrittori = TestControllo::descrittoriAperti();
        avvia(chiaveSua);
    }
    // Once a process: what a first send opens for good (the settings' watch,
    // the shared queues) is open before the descriptors are counted.
    void scalda() {
        static bool fatto = false;
        if (std::exchange(fatto, true)) return;
        avvia(chiaveSua);
        scrivi(origine.path() / "prima", 10, 'p');
        modo = Modo::chiedeESi;
        EXPECT_TRUE(esito(manda(origine.path() / "prima", invio("Prima"))));
        EXPECT_TRUE(arrivato());
        modo = Modo::giaConsentito;
        ferma();
        arrivi.clear();
        fs::remove(arrivo.path() / "prima");
    }
    void avvia(const Crypto::SigningKey& chiave) {
        Ascoltatore::Ambiente a;
        a.ammetteLoopback = true;
        a.spazio = [](const fs::path&) { return static_cast<std::int64_t>(Protocollo::dimensioneMassima); };
        ascoltatore = Ascoltatore::crea(arrivo.path(), std::move(a));
        ascoltatore->identita = [&chiave] { return IdentitaFile{&chiave, "Ricevente", "mac"}; };
        ascoltatore->consensi = ConsensiFile{
            .rifiutato = [](ConsensiFile::Chiave) { return false; },
            .consentitoSempre = [this](ConsensiFile::Chiave) { return modo == Modo::giaConsentito; },
            .perOra = [](ConsensiFile::Chiave) { return false; },
            .prendiDomanda = [] { return true; },
            .lasciaDomanda = [] {},
            .chiedi =
                [this](const AltroCapoFile&, ConsensiFile::Risposta r) {
                    if (modo == Modo::chiedeESi) return r(DecisioneFile::consentiUnaVolta);
                    std::lock_guard lock(serratura);
                    inSospeso.push_back(std::move(r));
                },
            .domandaDecaduta =
                [this](const AltroCapoFile&, bool scaduta) {
                    std::lock_guard lock(serratura);
                    decadute.push_back(scaduta);
                },
            .ricorda = [](const AltroCapoFile&, DecisioneFile) {},
            .respintoDaSolo = [](const AltroCapoFile&) {},
            .occupatoAltrove = [] { return false; },
        };
        ascoltatore->suArrivo = [this](const Ascoltatore::Arrivo& a) {
            std::lock_guard lock(serratura);
            arrivi.push_back(a);
        };
        ascoltatore->suErrore = [this](std::uint64_t, std::exception_ptr) {
            std::lock_guard lock(serratura);
            ++errori;
        };
        porta = ascoltatore->avvia();
    }
    void ferma() {
        ascoltatore->ferma();
        ascoltatore.reset();
        EXPECT_TRUE(GlobalQueue::waitIdle(30s));
    }
    void TearDown() override {
        ferma();

        std::lock_guard lock(serratura);
        inSospeso.clear();
        // Nothing of a send outlives it: no socket, no file.
        EXPECT_TRUE(
            TestControllo::aspetta([&] { return TestControllo::descrittoriAperti() <= descrittori; }, 30s))
            << TestControllo::descrittoriAperti() << " / " << descrittori;
    }

    Mittente::Invio invio(std::string servizio = "Ricevente") {
        Mittente::Invio i;
        i.verso = {"127.0.0.1", porta, std::nullopt, IdentitaFile{&chiaveMia, "Mittente", "mac"}, {}};
        i.servizio = std::move(servizio);
        return i;
    }
    // Runs on a thread of its own: this one serves the main queue, where the questions go.
    template <class F> Risultato esegui(F corpo) {
        auto esito = std::async(std::launch::async, [&]() -> Risultato {
            try {
                return corpo();
            } catch (const ErroreCanale& e) {
                return e;
            }
        });
        EXPECT_TRUE(
            TestControllo::aspetta([&] { return esito.wait_for(0s) == std::future_status::ready; }, 60s));
        return esito.get();
    }
    Risultato manda(const fs::path& percorso, const Mittente::Invio& i) {
        return esegui([&] { return Mittente::inviaFile(percorso, i); });
    }
    std::size_t quantiArrivi() {
        std::lock_guard lock(serratura);
        return arrivi.size();
    }
    bool arrivato(std::size_t quanti = 1) {
        return TestControllo::aspetta([&] { return quantiArrivi() >= quanti; }, 30s);
    }
};

TEST_F(InviaFile, UnLinkPortaIlContenutoDelBersaglioColSuoNome) {
    modo = Modo::chiedeESi;
    scrivi(origine.path() / "real.txt", 5000, 'a');
    fs::create_symlink("real.txt", origine.path() / "link.txt");
    const auto r = manda(origine.path() / "link.txt", invio());
    ASSERT_TRUE(esito(r)) << errore(r).errorDescription();
    EXPECT_EQ(esito(r)->byte, 5000);
    ASSERT_TRUE(arrivato());
    EXPECT_EQ(arrivi[0].nome, "link.txt");
    EXPECT_EQ(contenuto(arrivo.path() / "link.txt"), contenuto(origine.path() / "real.txt"));
    EXPECT_FALSE(fs::exists(arrivo.path() / "real.txt"));
}

TEST_F(InviaFile, UnaCartellaContaIlSuoAvanzamentoSulTotale) {
    modo = Modo::chiedeESi;
    const fs::path album = origine.path() / "Album";
    fs::create_directories(album / "vuota");
    fs::create_directories(album / "dentro");
    scrivi(album / "dentro" / "uno", 2 << 20, 'u');
    scrivi(album / "due", (1 << 20) + 10, 'd');
    scrivi(album / "zero", 0, 'z');
    fs::create_directory_symlink("Album", origine.path() / "Collegata");
    std::vector<std::pair<std::int64_t, std::int64_t>> passi;
    auto i = invio();
    i.suAvanzamento = [&](std::int64_t fatti, std::int64_t totale) { passi.emplace_back(fatti, totale); };
    // A link to a folder sends that folder under the link's name.
    const auto r = manda(origine.path() / "Collegata", i);
    ASSERT_TRUE(esito(r)) << errore(r).errorDescription();
    constexpr std::int64_t totale = (3 << 20) + 10;
    EXPECT_EQ(esito(r)->byte, totale);
    ASSERT_FALSE(passi.empty());
    EXPECT_EQ(passi.back(), std::pair(totale, totale));
    for (std::size_t n = 1; n < passi.size(); ++n) {
        EXPECT_GT(passi[n].first, passi[n - 1].first);
        EXPECT_EQ(passi[n].second, totale);
    }
    ASSERT_TRUE(arrivato());
    const fs::path giunta = arrivo.path() / "Collegata";
    EXPECT_EQ(contenuto(giunta / "dentro" / "uno"), contenuto(album / "dentro" / "uno"));
    EXPECT_EQ(contenuto(giunta / "due"), contenuto(album / "due"));
    EXPECT_TRUE(fs::is_directory(giunta / "vuota"));
    EXPECT_EQ(fs::file_size(giunta / "zero"), 0u);
}

TEST_F(InviaFile, LaMisuraMandaRiempitivoSenzaArriviNeControlli) {
    // An unknown key that never asks: filler is sent all the same.
    const auto r = esegui([&] { return Mittente::Esito{0, Mittente::misura(invio().verso, 64)}; });
    ASSERT_TRUE(esito(r)) << errore(r).errorDescription();
    EXPECT_GT(esito(r)->secondi, 0);
    ferma();
    EXPECT_TRUE(arrivi.empty());
    EXPECT_EQ(errori, 0);
    EXPECT_TRUE(fs::is_empty(arrivo.path()));
    EXPECT_FALSE(DestinatariFile::conosciuta(chiaveSua.publicKey()));
    avvia(chiaveSua);
}

// An ordinary listening socket that accepts nothing by itself.
struct Presso {
    std::uint16_t porta = 0;
    int fd = TestControllo::ascoltaSuLoopback(4, porta);
    ~Presso() { ::close(fd); }
};

TEST_F(InviaFile, GliErroriDelMittente) {
    Presso presso;
    auto i = invio();
    i.verso.porta = presso.porta;
    const auto nessunaConnessione = [&] {
        pollfd voce{presso.fd, POLLIN, 0};
        return ::poll(&voce, 1, 0) == 0;
    };

    const auto mancante = manda(origine.path() / "manca.txt", i);
    EXPECT_EQ(errore(mancante), ErroreCanale::fileNonLeggibile((origine.path() / "manca.txt").string()));
    EXPECT_TRUE(nessunaConnessione());

    scrivi(origine.path() / "c'è", 10, 'c');
    auto storto = i;
    storto.verso.indirizzo = "10.0.0";
    const auto indirizzo = manda(origine.path() / "c'è", storto);
    EXPECT_EQ(errore(indirizzo), ErroreCanale::socket(testoFT("ft.err.badAddress", {"10.0.0"}), EINVAL));
    EXPECT_TRUE(nessunaConnessione());

    auto altrove = i;
    altrove.verso.sorgente = "192.0.2.1";
    const auto sorgente = manda(origine.path() / "c'è", altrove);
    EXPECT_EQ(errore(sorgente), ErroreCanale::socket("bind() su 192.0.2.1", EADDRNOTAVAIL));
    EXPECT_TRUE(nessunaConnessione());

    // Cancelled first: connected, then closed before its first byte.
    auto annullato = i;
    annullato.annulla = std::make_shared<Annulla>();
    annullato.annulla->annulla();
    const auto primo = manda(origine.path() / "c'è", annullato);
    EXPECT_EQ(errore(primo), ErroreCanale::annullato());
    const int accettata = ::accept4(presso.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accettata, 0);
    char byte;
    EXPECT_EQ(::recv(accettata, &byte, 1, 0), 0);
    ::close(accettata);
}

TEST_F(InviaFile, UnAscoltatoreCheNonAccettaScadeDopoCinqueSecondi) {
    // With no room in its queue, the listener drops every further connection attempt.
    std::uint16_t porta = 0;
    const int pieno = TestControllo::ascoltaSuLoopback(0, porta);
    const int primo = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in verso{};
    verso.sin_family = AF_INET;
    verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    verso.sin_port = htons(porta);
    ASSERT_EQ(::connect(primo, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0);
    const auto r = esegui([&] {
        ::close(Mittente::collega("127.0.0.1", porta, std::nullopt));
        return Mittente::Esito{};
    });
    EXPECT_EQ(errore(r),
              ErroreCanale::socket("connect() verso 127.0.0.1:" + std::to_string(porta) + " scaduto dopo 5s",
                                   ETIMEDOUT));
    ::close(primo);
    ::close(pieno);
}

TEST_F(InviaFile, UnAnnulloDuranteLaDomandaToglieIlCodiceENonMandaLaVoce) {
    modo = Modo::chiedeETace;
    scrivi(origine.path() / "foto.jpg", 1000, 'f');
    auto i = invio();
    i.annulla = std::make_shared<Annulla>();
    // The question stays open far longer than the test waits.
    i.verso.tempi.primaDellaRisposta = 120s;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<AltroCapoFile>> codici;
    i.suCodice = [&](const std::optional<AltroCapoFile>& altro) {
        {
            std::lock_guard lock(m);
            codici.push_back(altro);
        }
        cv.notify_all();
    };
    std::thread annulla([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, 30s, [&] { return !codici.empty(); })) i.annulla->annulla();
    });
    const auto r = manda(origine.path() / "foto.jpg", i);
    annulla.join();
    EXPECT_EQ(errore(r), ErroreCanale::annullato());
    ASSERT_EQ(codici.size(), 2u);
    ASSERT_TRUE(codici[0]);
    EXPECT_EQ(codici[0]->codice.size(), 6u);
    EXPECT_FALSE(codici[1]);
    EXPECT_TRUE(TestControllo::aspetta(
        [&] {
            std::lock_guard lock(serratura);
            return decadute == std::vector<bool>{false};
        },
        30s));
    EXPECT_TRUE(fs::is_empty(arrivo.path()));
}

// Each file is opened when its turn comes: what took its place since is refused, never followed or waited on.
TEST_F(InviaFile, SiLeggeAlMomentoDellUso) {
    modo = Modo::chiedeESi;
    const fs::path fuori = origine.path() / "segreto";
    scrivi(fuori, 100, 's');
    const auto cartella = [&](const std::string& nome) {
        const fs::path radice = origine.path() / nome;
        fs::create_directories(radice);
        scrivi(radice / "a", 2 << 20, 'a');
        scrivi(radice / "b", 2 << 20, 'b');
        return radice;
    };
    struct Caso {
        std::string nome;
        std::function<void(const fs::path&)> cambio; // on the first progress, the folder's files
    };
    const std::vector<Caso> casi{
        {"fifo",
         [](const fs::path& f) {
             fs::remove(f);
             ::mkfifo(f.c_str(), 0600);
         }},
        {"link",
         [&](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink(fuori, f);
         }},
    };
    for (const auto& caso : casi) {
        const fs::path radice = cartella(caso.nome);
        auto i = invio();
        bool fatto = false;
        // The file being read is already open; the other one is swapped before its turn.
        i.suAvanzamento = [&](std::int64_t, std::int64_t) {
            if (std::exchange(fatto, true)) return;
            caso.cambio(radice / "a");
            caso.cambio(radice / "b");
        };
        const auto r = manda(radice, i);
        const auto e = errore(r);
        EXPECT_EQ(e.caso(), ErroreCanale::Caso::fileNonLeggibile) << caso.nome;
        EXPECT_TRUE(e.testo() == (radice / "a").string() || e.testo() == (radice / "b").string())
            << e.testo();
    }
    EXPECT_TRUE(arrivi.empty());
    // The listener drops what it had of each as the connection ends.
    EXPECT_TRUE(TestControllo::aspetta([&] { return fs::is_empty(arrivo.path()); }, 30s));

    // A file that shrinks while sent; one that grows sends the size it had.
    const fs::path corto = origine.path() / "corto";
    scrivi(corto, 3 << 20, 'c');
    auto i = invio();
    i.suAvanzamento = [&](std::int64_t, std::int64_t) { fs::resize_file(corto, 1 << 20); };
    EXPECT_EQ(errore(manda(corto, i)), ErroreCanale::fileNonLeggibile(corto.string()));
    const fs::path lungo = origine.path() / "lungo";
    scrivi(lungo, 3 << 20, 'l');
    const std::string prima = contenuto(lungo);
    i.suAvanzamento = [&](std::int64_t, std::int64_t) {
        std::ofstream(lungo, std::ios::binary | std::ios::app) << std::string(4096, 'x');
    };
    const auto r = manda(lungo, i);
    ASSERT_TRUE(esito(r)) << errore(r).errorDescription();
    EXPECT_EQ(esito(r)->byte, 3 << 20);
    ASSERT_TRUE(arrivato());
    EXPECT_EQ(contenuto(arrivo.path() / "lungo"), prima);
}

TEST_F(InviaFile, UnaVoceGiaRisoltaRifiutaUnLinkComparsoNelSuoPercorso) {
    modo = Modo::chiedeESi;
    const fs::path vera = origine.path() / "vera";
    fs::create_directories(vera / "dentro");
    scrivi(vera / "dentro" / "nota.txt", 300, 'n');
    // Confirmed as "cartella/...", which then became a link.
    const fs::path cartella = origine.path() / "cartella";
    fs::create_directory_symlink(vera, cartella);
    auto risolto = invio();
    risolto.risolto = true;
    for (const fs::path& percorso : {cartella / "dentro" / "nota.txt", cartella / "dentro", cartella})
        EXPECT_EQ(errore(manda(percorso, risolto)), ErroreCanale::fileNonLeggibile(percorso.string()));
    // A folder confirmed whole sends as it stands; a sub-folder that becomes a
    // link while it is sent is refused (the one being read is open already).
    const fs::path intera = origine.path() / "intera";
    for (const char* sotto : {"a", "b"}) {
        fs::create_directories(intera / sotto);
        scrivi(intera / sotto / "x", 2 << 20, *sotto);
    }
    const auto apposto = manda(intera, risolto);
    ASSERT_TRUE(esito(apposto)) << errore(apposto).errorDescription();
    EXPECT_EQ(esito(apposto)->byte, 4 << 20);
    ASSERT_TRUE(arrivato(1));
    bool fatto = false;
    auto scambiata = risolto;
    scambiata.suAvanzamento = [&](std::int64_t, std::int64_t) {
        if (std::exchange(fatto, true)) return;
        for (const char* sotto : {"a", "b"}) {
            fs::rename(intera / sotto, intera / (std::string(sotto) + ".vera"));
            fs::create_directory_symlink(std::string(sotto) + ".vera", intera / sotto);
        }
    };
    const auto e = errore(manda(intera, scambiata));
    EXPECT_EQ(e.caso(), ErroreCanale::Caso::fileNonLeggibile);
    EXPECT_TRUE(e.testo() == (intera / "a" / "x").string() || e.testo() == (intera / "b" / "x").string())
        << e.testo();
    // Dropped by the user, the same path is followed.
    const auto r = manda(cartella / "dentro" / "nota.txt", invio());
    ASSERT_TRUE(esito(r)) << errore(r).errorDescription();
    ASSERT_TRUE(arrivato(2));
    EXPECT_EQ(contenuto(arrivo.path() / "nota.txt"), contenuto(vera / "dentro" / "nota.txt"));
}

// A pinned name met by another key while that receiver's question is open
// on its main queue, all on this process's threads (the rows of the record
// are the peer program's).
TEST_F(InviaFile, UnaChiaveCambiataChiudeLaDomandaAperta) {
    scrivi(origine.path() / "f", 10, 'f');
    modo = Modo::chiedeESi;
    EXPECT_TRUE(esito(manda(origine.path() / "f", invio("Studio"))));
    ASSERT_TRUE(arrivato());
    ferma();
    avvia(chiaveNuova);
    modo = Modo::chiedeETace;
    EXPECT_EQ(errore(manda(origine.path() / "f", invio("Studio"))), ErroreCanale::chiaveCambiata());
    // Its question, opened with the handshake, ends as the sender leaves.
    EXPECT_TRUE(TestControllo::aspetta(
        [&] {
            std::lock_guard lock(serratura);
            return decadute == std::vector<bool>{false};
        },
        30s));
    EXPECT_EQ(quantiArrivi(), 1u);
}

} // namespace
} // namespace orvanto
