#include "transfer/Ascoltatore.hpp"

#include "peer/Cifratura.hpp"
#include "peer/Presa.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Cartelle.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/ErroreScrittura.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/Impronta.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestFilo.hpp"
#include "transfer/TestoFT.hpp"
#include "transfer/Voce.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using SalutoFile::Genere;
using SalutoFile::Ricevuta;
using SalutoFile::Tipo;

const bool preparato = TestControllo::preparaProcesso();

// What the listener told, in order, and a wait for it.
struct Eventi {
    std::mutex serratura;
    std::condition_variable cambiato;
    std::vector<Ascoltatore::Arrivo> arrivi;
    std::vector<std::string> interrotti;
    std::vector<std::exception_ptr> errori;
    std::vector<std::pair<std::string, std::string>> rifiuti;
    int fini = 0;

    template <class F> bool aspetta(F condizione, std::chrono::milliseconds entro = 20s) {
        std::unique_lock lock(serratura);
        return cambiato.wait_for(lock, entro, [&] { return condizione(); });
    }
    template <class F> void segna(F cambio) {
        {
            std::lock_guard lock(serratura);
            cambio();
        }
        cambiato.notify_all();
    }
};

struct RiceveFile : ::testing::Test {
    TemporaryFolder cartella;
    Crypto::SigningKey chiaveMia = Crypto::SigningKey::generate();
    Crypto::SigningKey chiaveSua = Crypto::SigningKey::generate();
    IdentitaFile suaIdentita{&chiaveSua, "Studio", "mac"};
    Eventi eventi;
    std::atomic<bool> consenti{true};
    std::atomic<int> domande{0};
    std::atomic<std::int64_t> avanzato{0};
    std::atomic<double> adesso{1000.0};
    std::shared_ptr<Ascoltatore> ascoltatore;
    std::uint16_t porta = 0;

    Ascoltatore::Ambiente ambiente() {
        Ascoltatore::Ambiente a;
        a.ammetteLoopback = true;
        a.adesso = [this] { return adesso.load(); };
        // Room for anything but the largest item.
        a.spazio = [](const fs::path&) { return static_cast<std::int64_t>(Protocollo::dimensioneMassima); };
        return a;
    }

    void avvia(Ascoltatore::Ambiente a) {
        ascoltatore = Ascoltatore::crea(cartella.path(), std::move(a));
        ascoltatore->identita = [this] { return IdentitaFile{&chiaveMia, "Ricevente", "mac"}; };
        ascoltatore->consensi = ConsensiFile{
            .rifiutato = [](ConsensiFile::Chiave) { return false; },
            .consentitoSempre = [this](ConsensiFile::Chiave) { return consenti.load(); },
            .perOra = [](ConsensiFile::Chiave) { return false; },
            .prendiDomanda = [] { return true; },
            .lasciaDomanda = [] {},
            .chiedi =
                [this](const AltroCapoFile&, ConsensiFile::Risposta r) {
                    ++domande;
                    r(DecisioneFile::rifiuta);
                },
            .domandaDecaduta = [](const AltroCapoFile&, bool) {},
            .ricorda = [](const AltroCapoFile&, DecisioneFile) {},
            .respintoDaSolo = [](const AltroCapoFile&) {},
            .occupatoAltrove = [] { return false; },
        };
        ascoltatore->suArrivo = [this](const Ascoltatore::Arrivo& a) {
            eventi.segna([&] { eventi.arrivi.push_back(a); });
        };
        ascoltatore->suInterrotto = [this](std::uint64_t, const std::string& nome, const std::string&) {
            eventi.segna([&] { eventi.interrotti.push_back(nome); });
        };
        ascoltatore->suErrore = [this](std::uint64_t, std::exception_ptr e) {
            eventi.segna([&] { eventi.errori.push_back(e); });
        };
        ascoltatore->suRifiuto = [this](const std::string& chi, const std::string& testo) {
            eventi.segna([&] { eventi.rifiuti.emplace_back(chi, testo); });
        };
        ascoltatore->suFine = [this](std::uint64_t) { eventi.segna([&] { ++eventi.fini; }); };
        ascoltatore->suAvanzamento = [this](std::uint64_t, const std::string&, std::int64_t ricevuti,
                                            std::int64_t) { eventi.segna([&] { avanzato = ricevuti; }); };
        porta = ascoltatore->avvia();
    }
    void SetUp() override { avvia(ambiente()); }
    // Starts again with another environment.
    void riavvia(Ascoltatore::Ambiente a) {
        if (ascoltatore) ascoltatore->ferma();
        avvia(std::move(a));
    }
    void TearDown() override {
        if (!ascoltatore) return;
        ascoltatore->ferma();
        ascoltatore.reset();
        EXPECT_TRUE(GlobalQueue::waitIdle(30s));
    }

    // The names in the receive folder, hidden ones too.
    std::vector<std::string> nomi() {
        std::vector<std::string> tutti;
        for (const auto& voce : fs::directory_iterator(cartella.path()))
            tutti.push_back(voce.path().filename().string());
        std::ranges::sort(tutti);
        return tutti;
    }
    bool fineDi(int sessioni) {
        return eventi.aspetta([&] { return eventi.fini >= sessioni; });
    }
};

std::size_t descrittori() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// A sending peer speaking the wire by hand.
struct Mittente {
    int fd;
    Cifratura cifra;
    std::optional<FiloFile> filo;

    Mittente(std::uint16_t porta, const IdentitaFile& identita,
             std::uint8_t intento = SalutoFile::intentoInvio, const char* fonte = "127.0.0.1")
        : fd(TestControllo::connetti(porta, fonte)) {
        Presa::attesaLettura(fd, 20s);
        SalutoFile::saluta(fd, cifra, SalutoFile::ruoloMittente, intento, identita, false);
        filo.emplace(fd, cifra);
    }
    ~Mittente() { ::close(fd); }

    // The answer: true for yes, else the error it threw.
    std::optional<ErroreFile> risposta() {
        return TestFilo::errore([&] { SalutoFile::aspettaRisposta(*filo, {}); });
    }
    Ricevuta codice(Tipo tipo) {
        const auto dati = filo->riceviAtteso(tipo);
        return SalutoFile::ricevuta(dati.at(0)).value();
    }
    void byte(std::span<const std::uint8_t> dati, Impronta& impronta) {
        impronta.aggiungi(dati);
        for (std::size_t i = 0; i < dati.size(); i += FiloFile::pezzoMassimo)
            ASSERT_TRUE(filo->inviaPezzo(dati.subspan(i, std::min(FiloFile::pezzoMassimo, dati.size() - i))));
    }
    void voce(const Voce& voce) {
        const auto testa = voce.testa();
        std::vector<std::uint8_t> dati(testa.begin(), testa.end());
        dati.insert(dati.end(), voce.relativo.begin(), voce.relativo.end());
        ASSERT_TRUE(filo->invia(Tipo::voceCartella, dati));
    }
};

std::vector<std::uint8_t> letto(const fs::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

template <class E> bool e(std::exception_ptr errore, auto caso) {
    try {
        std::rethrow_exception(errore);
    } catch (const E& x) {
        return x.caso() == caso;
    } catch (...) {
        return false;
    }
}

TEST_F(RiceveFile, UnFileArrivaIdenticoESenzaParziale) {
    const auto dati = TestFilo::byteDa(0, 3 * TestFilo::MiB + 17);
    Mittente m(porta, suaIdentita);
    ASSERT_FALSE(m.risposta());
    ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::file, dati.size(), "foto.jpg"));
    ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    Impronta impronta;
    m.byte(dati, impronta);
    ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore()));
    EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::fatto);
    ASSERT_TRUE(fineDi(1));
    ASSERT_EQ(eventi.arrivi.size(), 1u);
    EXPECT_EQ(eventi.arrivi[0].nome, "foto.jpg");
    EXPECT_EQ(eventi.arrivi[0].byte, static_cast<std::int64_t>(dati.size()));
    EXPECT_EQ(eventi.arrivi[0].da, "Studio");
    EXPECT_EQ(letto(cartella.path() / "foto.jpg"), dati);
    EXPECT_EQ(nomi(), std::vector<std::string>{"foto.jpg"});
    EXPECT_TRUE(eventi.errori.empty());
}

TEST_F(RiceveFile, UnaMisuraEAscoltataSenzaArrivo) {
    Mittente m(porta, suaIdentita, SalutoFile::intentoMisura);
    ASSERT_FALSE(m.risposta());
    const std::vector<std::uint8_t> pezzo(FiloFile::pezzoMassimo, 0x5A);
    ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::misura, 64 * pezzo.size(), "prova"));
    ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(m.filo->inviaPezzo(pezzo));
    ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, 0));
    EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::fatto);
    ASSERT_TRUE(fineDi(1));
    EXPECT_TRUE(eventi.arrivi.empty());
    EXPECT_TRUE(eventi.interrotti.empty());
    EXPECT_TRUE(nomi().empty());
}

TEST_F(RiceveFile, UnaCartellaArrivaConModiDateESottocartelleVuote) {
    Mittente m(porta, suaIdentita);
    ASSERT_FALSE(m.risposta());
    const auto a = TestFilo::byteDa(0, 70'000), b = TestFilo::byteDa(9, 2 * TestFilo::MiB + 3);
    ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::cartella, a.size() + b.size(), "Album"));
    ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    Impronta impronta;
    m.voce({Voce::cartella, "Album", 0, 1'600'000'000, 0755});
    m.voce({Voce::cartella, "Album/vuota", 0, 1'500'000'000, 0700});
    m.voce({Voce::file, "Album/a.txt", static_cast<std::int64_t>(a.size()), 1'400'000'000, 0640});
    m.byte(a, impronta);
    m.voce({Voce::file, "Album/dentro/b.bin", static_cast<std::int64_t>(b.size()), 1'300'000'000, 0600});
    m.byte(b, impronta);
    m.voce({Voce::file, "Album/zero", 0, 1'200'000'000, 0644});
    m.voce({Voce::file, "Photos/../../etc/x", 0, 1'200'000'000, 0644});
    m.voce({});
    ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore()));
    EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::fatto);
    ASSERT_TRUE(fineDi(1));
    ASSERT_EQ(eventi.arrivi.size(), 1u);
    EXPECT_EQ(eventi.arrivi[0].nome, "Album (4 file)");
    const fs::path album = cartella.path() / "Album";
    EXPECT_EQ(nomi(), std::vector<std::string>{"Album"});
    EXPECT_EQ(letto(album / "a.txt"), a);
    EXPECT_EQ(letto(album / "dentro" / "b.bin"), b);
    EXPECT_EQ(fs::file_size(album / "zero"), 0u);
    EXPECT_TRUE(fs::exists(album / "etc" / "x"));
    EXPECT_TRUE(fs::is_directory(album / "vuota"));
    struct stat s {};
    ASSERT_EQ(::stat((album / "a.txt").c_str(), &s), 0);
    EXPECT_EQ(s.st_mtime, 1'400'000'000);
    EXPECT_EQ(s.st_mode & 0777, 0640u & ~Cartelle::umaskDelProcesso());
    ASSERT_EQ(::stat(album.c_str(), &s), 0);
    EXPECT_EQ(s.st_mtime, 1'600'000'000);
    ASSERT_EQ(::stat((album / "vuota").c_str(), &s), 0);
    EXPECT_EQ(s.st_mtime, 1'500'000'000);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
}

// Each row: what the sender does after consent, what it reads, the error
// the listener reports (its kind, which its receipt code only hints at) and
// whether the item was interrupted; the folder is empty after.
struct Guasto {
    const char* nome;
    std::function<void(Mittente&)> invia;
    Ricevuta letto;
    std::function<bool(std::exception_ptr)> errore;
    bool interrotto;
};

std::function<bool(std::exception_ptr)> diScrittura(ErroreScrittura::Caso caso) {
    return [caso](std::exception_ptr errore) { return e<ErroreScrittura>(errore, caso); };
}

std::function<bool(std::exception_ptr)> delCanale(ErroreCanale::Caso caso) {
    return [caso](std::exception_ptr errore) { return e<ErroreCanale>(errore, caso); };
}

TEST_F(RiceveFile, GuastiLascianoLaCartellaVuota) {
    const auto file = [](std::uint64_t dimensione, const char* nome = "f") {
        return
            [=](Mittente& m) { ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::file, dimensione, nome)); };
    };
    const auto cartella = [](std::function<void(Mittente&, Impronta&)> voci, std::uint64_t totale = 10) {
        return [=](Mittente& m) {
            ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::cartella, totale, "Photos"));
            ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
            Impronta impronta;
            m.voce({Voce::cartella, "Photos", 0, 0, 0755});
            voci(m, impronta);
        };
    };
    const std::vector<Guasto> righe = {
        {"impronta sbagliata",
         [&](Mittente& m) {
             file(5)(m);
             ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
             Impronta impronta;
             m.byte(TestFilo::byteDa(0, 5), impronta);
             ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore() + 1));
         },
         Ricevuta::impronta, diScrittura(ErroreScrittura::Caso::improntaDiversa), true},
        {"oltre il massimo", file(Protocollo::dimensioneMassima + 1), Ricevuta::altro,
         delCanale(ErroreCanale::Caso::dimensioneAssurda), false},
        {"il massimo arriva allo spazio", file(Protocollo::dimensioneMassima), Ricevuta::spazio,
         diScrittura(ErroreScrittura::Caso::spazioInsufficiente), false},
        {"33 pezzi", cartella([](Mittente& m, Impronta&) {
             std::string lungo = "Photos";
             for (int i = 0; i < 32; ++i)
                 lungo += "/p";
             m.voce({Voce::file, lungo, 0, 0, 0644});
         }),
         Ricevuta::nome, diScrittura(ErroreScrittura::Caso::nomeInaccettabile), true},
        {"voce di un pezzo", cartella([](Mittente& m, Impronta&) {
             m.voce({Voce::file, "Photos", 0, 0, 0644});
         }),
         Ricevuta::fuori, diScrittura(ErroreScrittura::Caso::fuoriDallaCartella), true},
        {"oltre il totale annunciato", cartella([](Mittente& m, Impronta&) {
             m.voce({Voce::file, "Photos/a", 11, 0, 0644});
         }),
         Ricevuta::altro, delCanale(ErroreCanale::Caso::dimensioneAssurda), true},
        {"impronta della cartella", cartella([](Mittente& m, Impronta& impronta) {
             m.voce({Voce::file, "Photos/a", 4, 0, 0644});
             m.byte(TestFilo::byteDa(0, 4), impronta);
             m.voce({});
             ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore() ^ 1));
         }),
         Ricevuta::impronta, diScrittura(ErroreScrittura::Caso::improntaDiversa), true},
    };
    int sessioni = 0;
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.nome);
        const auto interrottiPrima = eventi.interrotti.size();
        {
            Mittente m(porta, suaIdentita);
            ASSERT_FALSE(m.risposta());
            riga.invia(m);
            const auto dati = m.filo->ricevi();
            ASSERT_TRUE(dati.tipo == Tipo::pronto || dati.tipo == Tipo::ricevuta);
            EXPECT_EQ(SalutoFile::ricevuta(dati.dati.at(0)), riga.letto);
        }
        ASSERT_TRUE(fineDi(++sessioni));
        ASSERT_EQ(eventi.errori.size(), static_cast<std::size_t>(sessioni));
        EXPECT_TRUE(riga.errore(eventi.errori.back()));
        EXPECT_EQ(eventi.interrotti.size() - interrottiPrima, riga.interrotto ? 1u : 0u);
        EXPECT_TRUE(nomi().empty());
    }
}

// The same file, sent whole by `m`; the receipt it reads.
Ricevuta inviaFile(Mittente& m, const std::string& nome, std::span<const std::uint8_t> dati) {
    EXPECT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::file, dati.size(), nome));
    EXPECT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    Impronta impronta;
    m.byte(dati, impronta);
    EXPECT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore()));
    return m.codice(Tipo::ricevuta);
}

TEST_F(RiceveFile, ConLoopbackNonAmmessoRifiutaSenzaServire) {
    auto a = ambiente();
    a.ammetteLoopback = false;
    riavvia(std::move(a));
    const int fd = TestControllo::connetti(porta, "127.0.0.2");
    ASSERT_TRUE(Presa::scriviTutto(fd, SalutoFile::magia));
    ASSERT_TRUE(eventi.aspetta([&] { return !eventi.rifiuti.empty(); }));
    EXPECT_EQ(eventi.rifiuti[0].first, "127.0.0.2");
    EXPECT_NE(eventi.rifiuti[0].second.find("127.0.0.1"), std::string::npos) << eventi.rifiuti[0].second;
    EXPECT_TRUE(TestControllo::chiusa(fd, 10s));
    ::close(fd);
    EXPECT_EQ(ascoltatore->conti().rifiutatiNonCavo, 1u);
    EXPECT_EQ(eventi.fini, 0);
}

TEST_F(RiceveFile, IlVecchioProtocolloHaLaSuaRispostaEUnRifiutoSenzaChi) {
    const int fd = TestControllo::connetti(porta);
    std::array<std::uint8_t, 18> saluto{'K', 'Z', 'F', '1'};
    ASSERT_TRUE(Presa::scriviTutto(fd, saluto));
    std::array<std::uint8_t, 1> risposta{0xFF};
    Presa::attesaLettura(fd, 10s);
    ASSERT_TRUE(Presa::leggiTutto(fd, risposta));
    EXPECT_EQ(risposta[0], 0);
    ::close(fd);
    ASSERT_TRUE(fineDi(1));
    ASSERT_EQ(eventi.rifiuti.size(), 1u);
    EXPECT_EQ(eventi.rifiuti[0].first, "");
    EXPECT_EQ(eventi.rifiuti[0].second, testoFT("ft.err.protocol"));
    EXPECT_TRUE(eventi.errori.empty());
}

TEST_F(RiceveFile, AnnullareAMetaFileToglieIlParzialeESiRiceveIlProssimo) {
    const auto dati = TestFilo::byteDa(0, 4 * TestFilo::MiB);
    {
        Mittente m(porta, suaIdentita);
        ASSERT_FALSE(m.risposta());
        ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::file, dati.size(), "lungo.bin"));
        ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
        ASSERT_TRUE(m.filo->inviaPezzo(std::span(dati).first(FiloFile::pezzoMassimo)));
        ASSERT_TRUE(eventi.aspetta([&] { return avanzato.load() > 0; }));
        ascoltatore->annullaRicezione();
        for (std::size_t i = 1; i < 4; ++i)
            (void)m.filo->inviaPezzo(
                std::span(dati).subspan(i * FiloFile::pezzoMassimo, FiloFile::pezzoMassimo));
        EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::annullato);
    }
    ASSERT_TRUE(fineDi(1));
    EXPECT_TRUE(eventi.interrotti.empty());
    ASSERT_EQ(eventi.errori.size(), 1u);
    EXPECT_TRUE(Ascoltatore::eAnnullamento(eventi.errori[0]));
    EXPECT_TRUE(nomi().empty());
    Mittente m(porta, suaIdentita);
    ASSERT_FALSE(m.risposta());
    EXPECT_EQ(inviaFile(m, "lungo.bin", dati), Ricevuta::fatto);
    EXPECT_EQ(letto(cartella.path() / "lungo.bin"), dati);
}

TEST_F(RiceveFile, CioCheSiConsenteDecideCioCheArriva) {
    // The intent is outside the signed transcript: a relay may rewrite it, so
    // a measurement's consent never lets a file or a folder in, nor the reverse.
    const std::vector<std::pair<std::uint8_t, Genere>> righe = {
        {SalutoFile::intentoMisura, Genere::file},
        {SalutoFile::intentoMisura, Genere::cartella},
        {SalutoFile::intentoInvio, Genere::misura},
    };
    int sessioni = 0;
    for (const auto& [intento, genere] : righe) {
        Mittente m(porta, suaIdentita, intento);
        ASSERT_FALSE(m.risposta());
        ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, genere, 10, "x"));
        EXPECT_EQ(m.codice(Tipo::pronto), Ricevuta::altro);
        ASSERT_TRUE(fineDi(++sessioni));
        EXPECT_TRUE(e<ErroreCanale>(eventi.errori.back(), ErroreCanale::Caso::magiaSbagliata));
    }
    EXPECT_TRUE(nomi().empty());
    EXPECT_TRUE(eventi.interrotti.empty());
}

TEST_F(RiceveFile, ConLoSpostamentoDellaCartellaCheFallisceNonRestaNulla) {
    auto a = ambiente();
    a.rinomina = [](int, const char*, int, const char*) {
        errno = EIO;
        return -1;
    };
    riavvia(std::move(a));
    Mittente m(porta, suaIdentita);
    ASSERT_FALSE(m.risposta());
    ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::cartella, 3, "Album"));
    ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    Impronta impronta;
    m.voce({Voce::cartella, "Album", 0, 0, 0755});
    m.voce({Voce::file, "Album/a", 3, 0, 0644});
    m.byte(TestFilo::byteDa(0, 3), impronta);
    m.voce({});
    ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore()));
    EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::scrittura);
    ASSERT_TRUE(fineDi(1));
    EXPECT_EQ(eventi.interrotti, std::vector<std::string>{"Album"});
    ASSERT_EQ(eventi.errori.size(), 1u);
    EXPECT_TRUE(e<ErroreScrittura>(eventi.errori[0], ErroreScrittura::Caso::sistema));
    EXPECT_TRUE(nomi().empty());
}

TEST_F(RiceveFile, ConPocheSottocartelleUnaDiPiuEDimensioneAssurda) {
    auto a = ambiente();
    a.massimoSottocartelle = 3;
    riavvia(std::move(a));
    Mittente m(porta, suaIdentita);
    ASSERT_FALSE(m.risposta());
    ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::cartella, 0, "Album"));
    ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    m.voce({Voce::cartella, "Album", 0, 0, 0755});
    m.voce({Voce::cartella, "Album/a", 0, 0, 0755});
    m.voce({Voce::cartella, "Album/b", 0, 0, 0755});
    m.voce({Voce::cartella, "Album/c", 0, 0, 0755});
    EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::altro);
    ASSERT_TRUE(fineDi(1));
    ASSERT_EQ(eventi.errori.size(), 1u);
    EXPECT_TRUE(e<ErroreCanale>(eventi.errori[0], ErroreCanale::Caso::dimensioneAssurda));
    EXPECT_TRUE(nomi().empty());
}

TEST_F(RiceveFile, LaCartellaCambiataValeDalProssimo) {
    TemporaryFolder altra;
    const auto dati = TestFilo::byteDa(0, 1000);
    {
        Mittente m(porta, suaIdentita);
        ASSERT_FALSE(m.risposta());
        ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::file, dati.size(), "primo"));
        ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
        ascoltatore->cartella(altra.path());
        Impronta impronta;
        m.byte(dati, impronta);
        ASSERT_TRUE(SalutoFile::inviaFine(*m.filo, impronta.valore()));
        EXPECT_EQ(m.codice(Tipo::ricevuta), Ricevuta::fatto);
    }
    Mittente m(porta, suaIdentita);
    ASSERT_FALSE(m.risposta());
    EXPECT_EQ(inviaFile(m, "secondo", dati), Ricevuta::fatto);
    EXPECT_TRUE(fs::exists(cartella.path() / "primo"));
    EXPECT_TRUE(fs::exists(altra.path() / "secondo"));
}

TEST_F(RiceveFile, UnaQuintaVoceEUnaTerzaDaUnIndirizzoSonoOccupate) {
    std::vector<std::unique_ptr<Mittente>> tenuti;
    for (const char* fonte : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        tenuti.push_back(std::make_unique<Mittente>(porta, suaIdentita, SalutoFile::intentoInvio, fonte));
        ASSERT_FALSE(tenuti.back()->risposta());
    }
    for (const char* fonte : {"127.0.0.2", "127.0.0.5"}) {
        SCOPED_TRACE(fonte);
        Mittente m(porta, suaIdentita, SalutoFile::intentoInvio, fonte);
        const auto no = m.risposta();
        ASSERT_TRUE(no);
        EXPECT_EQ(no->caso(), ErroreFile::Caso::occupato);
    }
    EXPECT_EQ(ascoltatore->conti().vociOccupate, 2u);
    tenuti.pop_back();
    ASSERT_TRUE(fineDi(1));
    Mittente m(porta, suaIdentita, SalutoFile::intentoInvio, "127.0.0.5");
    EXPECT_FALSE(m.risposta());
}

TEST_F(RiceveFile, DopoUnNoLIndirizzoAspettaDieciPoiVentiSecondi) {
    consenti = false;
    int sessioni = 0;
    // The sender on a thread of its own: this one serves the main queue, where the question goes.
    // Each ask waits for its session to end, so that its place is free for the next one.
    const auto chiesto = [&](const char* fonte) {
        const int prima = domande;
        auto esito = std::async(std::launch::async, [&] {
            Mittente m(porta, suaIdentita, SalutoFile::intentoInvio, fonte);
            return m.risposta();
        });
        EXPECT_TRUE(
            TestControllo::aspetta([&] { return esito.wait_for(0s) == std::future_status::ready; }, 30s));
        const auto no = esito.get();
        EXPECT_TRUE(no);
        EXPECT_TRUE(fineDi(++sessioni));
        return std::pair(domande > prima, no ? no->caso() : ErroreFile::Caso::socket);
    };
    EXPECT_EQ(chiesto("127.0.0.2"), std::pair(true, ErroreFile::Caso::rifiutato));
    EXPECT_EQ(chiesto("127.0.0.2"), std::pair(false, ErroreFile::Caso::occupato));
    EXPECT_EQ(chiesto("127.0.0.3"), std::pair(true, ErroreFile::Caso::rifiutato));
    adesso = adesso + 9.5;
    EXPECT_EQ(chiesto("127.0.0.2"), std::pair(false, ErroreFile::Caso::occupato));
    adesso = adesso + 1;
    EXPECT_EQ(chiesto("127.0.0.2"), std::pair(true, ErroreFile::Caso::rifiutato));
    adesso = adesso + 19.5;
    EXPECT_EQ(chiesto("127.0.0.2"), std::pair(false, ErroreFile::Caso::occupato));
    adesso = adesso + 1;
    EXPECT_EQ(chiesto("127.0.0.2"), std::pair(true, ErroreFile::Caso::rifiutato));
}

// A connection that opens with the magic and stays in the hello.
int fermoNelSaluto(std::uint16_t porta, const char* fonte) {
    const int fd = TestControllo::connetti(porta, fonte);
    const std::array<std::uint8_t, 4> magia{'K', 'Z', 'F', '2'};
    EXPECT_TRUE(Presa::scriviTutto(fd, magia));
    return fd;
}

TEST_F(RiceveFile, OttoDaUnIndirizzoNonTengonoFuoriUnAltro) {
    std::vector<int> fermi;
    for (int i = 0; i < 8; ++i)
        fermi.push_back(fermoNelSaluto(porta, "127.0.0.2"));
    // Two hold the address's places; the others are closed and counted.
    ASSERT_TRUE(TestControllo::aspetta([&] { return ascoltatore->conti().troppiSaluti == 6; }));
    Mittente m(porta, suaIdentita, SalutoFile::intentoInvio, "127.0.0.3");
    EXPECT_FALSE(m.risposta());
    for (const int fd : fermi)
        ::close(fd);
}

TEST_F(RiceveFile, UnNonoSalutoEChiusoEContato) {
    std::vector<int> fermi;
    for (const char* fonte : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 2; ++i)
            fermi.push_back(fermoNelSaluto(porta, fonte));
    const int nono = fermoNelSaluto(porta, "127.0.0.5");
    EXPECT_TRUE(TestControllo::chiusa(nono, 10s));
    EXPECT_EQ(ascoltatore->conti().troppiSaluti, 1u);
    ::close(nono);
    for (const int fd : fermi)
        ::close(fd);
}

TEST_F(RiceveFile, ConTempiBreviUnoLentoETagliato) {
    auto a = ambiente();
    a.saluto.salutoEChiave = 1s;
    a.primaDellIdentita = 30s;
    riavvia(std::move(a));
    // A byte every 150 ms would take 6 s for the hello.
    const int fd = fermoNelSaluto(porta, "127.0.0.2");
    const auto inizio = std::chrono::steady_clock::now();
    bool tagliato = false;
    for (int i = 0; i < 40 && !tagliato; ++i) {
        const std::array<std::uint8_t, 1> uno{2};
        tagliato = !Presa::scriviTutto(fd, uno) || TestControllo::chiusa(fd, 150ms);
    }
    EXPECT_TRUE(tagliato);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 5s);
    ::close(fd);
}

TEST_F(RiceveFile, ConTempiBreviIlTaglioPrimaDellIdentitaArriva) {
    auto a = ambiente();
    a.primaDellIdentita = 1s;
    riavvia(std::move(a));
    const int fd = fermoNelSaluto(porta, "127.0.0.2");
    EXPECT_TRUE(TestControllo::chiusa(fd, 15s));
    EXPECT_TRUE(TestControllo::aspetta([&] { return ascoltatore->conti().salutiTagliati == 1; }));
    ::close(fd);
    EXPECT_TRUE(eventi.errori.empty());
}

TEST_F(RiceveFile, VentiSalutiFallitiDannoUnaRigaESenzaDomande) {
    CapturedLog log;
    consenti = false;
    std::array<std::uint8_t, SalutoFile::lunghezzaSaluto> storto{'K', 'Z', 'F', '2', 99};
    for (int i = 0; i < 20; ++i) {
        const int fd = TestControllo::connetti(porta, "127.0.0.2");
        ASSERT_TRUE(Presa::scriviTutto(fd, storto));
        EXPECT_TRUE(TestControllo::chiusa(fd, 10s));
        ::close(fd);
    }
    ASSERT_TRUE(GlobalQueue::waitIdle(20s));
    const auto righe = log.lines();
    EXPECT_EQ(
        std::ranges::count_if(righe, [](const std::string& r) { return r.find("127.0.0.2") != r.npos; }), 1)
        << righe.size();
    EXPECT_EQ(domande, 0);
    EXPECT_EQ(eventi.fini, 0);
}

TEST_F(RiceveFile, NessunDescrittoreRimaneDopoUnaSessione) {
    {
        // The first file reads the cache setting, whose store then watches it for the process's life.
        Mittente m(porta, suaIdentita);
        ASSERT_FALSE(m.risposta());
        EXPECT_EQ(inviaFile(m, "primo", TestFilo::byteDa(0, 10)), Ricevuta::fatto);
    }
    ASSERT_TRUE(fineDi(1));
    ASSERT_TRUE(GlobalQueue::waitIdle(30s));
    const auto prima = descrittori();
    {
        Mittente m(porta, suaIdentita);
        ASSERT_FALSE(m.risposta());
        EXPECT_EQ(inviaFile(m, "a", TestFilo::byteDa(0, 10)), Ricevuta::fatto);
    }
    {
        Mittente m(porta, suaIdentita);
        ASSERT_FALSE(m.risposta());
        ASSERT_TRUE(SalutoFile::inviaVoce(*m.filo, Genere::file, 10, "b"));
        ASSERT_EQ(m.codice(Tipo::pronto), Ricevuta::fatto);
    }
    ASSERT_TRUE(fineDi(3));
    ASSERT_TRUE(GlobalQueue::waitIdle(30s));
    EXPECT_EQ(descrittori(), prima);
}

} // namespace
} // namespace orvanto
