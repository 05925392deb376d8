#include "peer/Chiamante.hpp"

#include "foundation/L10n.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/ChiamatiControllo.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Saluto.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <ostream>
#include <thread>

namespace orvanto {
void PrintTo(const ErroreControllo& e, std::ostream* os) {
    *os << e.what() << " \"" << e.descrizione() << "\"";
}
void PrintTo(const ErroreCifratura& e, std::ostream* os) {
    *os << e.what() << " \"" << e.descrizione() << "\"";
}

namespace {

using namespace std::chrono_literals;
using namespace TestControllo;
using Orologio = std::chrono::steady_clock;

const bool preparato = TestControllo::preparaProcesso();


// An answering side played by hand, for one connection, as its script says.
class Risponditore {
  public:
    struct Copione {
        std::uint8_t versione = Saluto::versione;
        std::uint8_t ruolo = Saluto::ruoloRisponde;
        bool impegnoFalso = false;
        bool firmaFalsa = false;
        bool ecoImpegno = false;  // the caller's own commitment and key sent back
        bool ecoIdentita = false; // the caller's own identity (this process's), validly signed
        Crypto::SigningKey identita = Crypto::SigningKey::generate();
        std::optional<Contenuto> risposta = std::nullopt; // none: no answer, wait for the caller to go
    };

    explicit Risponditore(Copione copione) : copione_(std::move(copione)) {
        ascolto_ = ascoltaSuLoopback(4, porta_);
        filo_ = std::thread([this] { recita(); });
    }
    ~Risponditore() {
        filo_.join();
        ::close(ascolto_);
    }

    std::uint16_t porta() const { return porta_; }
    // After the caller is done: what it saw of the caller.
    bool identitaRicevuta() {
        filo_.join();
        filo_ = std::thread([] {});
        return identitaRicevuta_;
    }
    // While the script runs: the caller has presented itself and waits for the answer.
    bool inAttesaDellaRisposta() const { return identitaRicevuta_; }
    const std::string& codice() const { return codice_; }

  private:
    void recita() {
        const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Presa presa(fd);
        Presa::attesaLettura(fd, 10s);
        std::array<std::uint8_t, Saluto::lunghezza> suo{};
        if (!Presa::leggiTutto(fd, suo)) return;
        Cifratura cifra;
        std::array<std::uint8_t, Saluto::lunghezza> mio{};
        ByteOrder::write32(mio.data(), Saluto::magia);
        mio[4] = copione_.versione;
        mio[5] = copione_.ruolo;
        const auto impegno = cifra.impegno();
        std::copy(impegno.begin(), impegno.end(), mio.begin() + 6);
        if (copione_.impegnoFalso) mio[10] ^= 0xFF;
        if (copione_.ecoImpegno) std::copy(suo.begin() + 6, suo.end(), mio.begin() + 6);
        if (!Presa::scriviTutto(fd, mio)) return;
        std::array<std::uint8_t, 32> suaChiave{};
        if (!Presa::leggiTutto(fd, suaChiave)) return;
        const auto miaChiave = copione_.ecoImpegno ? suaChiave : cifra.chiavePubblica();
        if (!Presa::scriviTutto(fd, miaChiave)) return;
        cifra.deriva(suaChiave);
        codice_ = cifra.codiceDiConferma();
        std::vector<std::uint8_t> firma;
        std::vector<std::uint8_t> pubblica;
        if (copione_.ecoIdentita) {
            firma = IdentitaControllo::firma(miaChiave, suaChiave);
            const auto propria = *IdentitaControllo::chiavePubblica();
            pubblica.assign(propria.begin(), propria.end());
        } else {
            const auto firmata = copione_.identita.sign(IdentitaControllo::resoconto(miaChiave, suaChiave));
            firma.assign(firmata.begin(), firmata.end());
            const auto propria = copione_.identita.publicKey();
            pubblica.assign(propria.begin(), propria.end());
        }
        if (copione_.firmaFalsa) firma[0] ^= 0x01;
        Contenuto identita{Contenuto::Identita{pubblica, firma, "Finto"}};
        if (!Chiamante::mandaSigillato(fd, cifra, identita)) return;
        try {
            Chiamante::riceviSigillato(fd, cifra);
            identitaRicevuta_ = true;
        } catch (const std::exception&) {
            return;
        }
        if (copione_.risposta) {
            Chiamante::mandaSigillato(fd, cifra, *copione_.risposta);
            return;
        }
        Presa::attesaLettura(fd, 30s);
        std::uint8_t byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    }

    Copione copione_;
    int ascolto_ = -1;
    std::uint16_t porta_ = 0;
    std::thread filo_;
    std::string codice_;
    std::atomic<bool> identitaRicevuta_{false};
};

using Esito = std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>;

// One dial to 127.0.0.1 and what reached its two callbacks, in order.
struct Chiamata {
    std::shared_ptr<ChiamataInCorso> chiamata = std::make_shared<ChiamataInCorso>();
    std::vector<std::string> eventi; // "codice <digits>", then "fine"
    std::optional<std::string> codice;
    std::optional<Esito> esito;

    Chiamata(std::string ip, int porta, std::string servizio = "Finto") {
        MacDaComandare mac{
            "Finto", std::move(servizio), porta, {{TipoCollegamento::ethernet, std::move(ip)}}, std::nullopt};
        Chiamante::chiama(
            mac, chiamata,
            [this](std::string c) {
                codice = c;
                eventi.push_back("codice");
            },
            [this](Esito e) {
                esito = std::move(e);
                eventi.push_back("fine");
            },
            {1440, 900});
    }
    bool finita(std::chrono::seconds attesa = 15s) {
        return aspetta([&] { return esito.has_value(); }, attesa);
    }
    std::optional<ErroreSaluto> errore() const {
        if (auto* e = std::get_if<ErroreSaluto>(&*esito)) return *e;
        return std::nullopt;
    }
    std::shared_ptr<CanaleControllo> canale() const {
        auto* c = std::get_if<std::shared_ptr<CanaleControllo>>(&*esito);
        return c ? *c : nullptr;
    }
};

ErroreSaluto controllo(ErroreControllo e) {
    return e;
}


Contenuto risposta(std::uint8_t giu, std::uint16_t codice, float x, float y) {
    return Contenuto{Messaggio{.tipo = TipoMessaggio::saluto, .giu = giu, .codice = codice, .x = x, .y = y}};
}

TEST(Chiamante, HelloFaultsEndTheDialBeforeAnyCode) {
    struct Caso {
        const char* nome;
        Risponditore::Copione copione;
        ErroreSaluto atteso;
    };
    std::vector<Caso> casi;
    casi.push_back({"version 1", {.versione = 1}, controllo(ErroreControllo::versioneDiversa(1))});
    casi.push_back({"a caller answering a caller",
                    {.ruolo = Saluto::ruoloChiamante},
                    controllo(ErroreControllo::salutoStorto())});
    casi.push_back(
        {"a key other than the promised one", {.impegnoFalso = true}, ErroreCifratura::impegnoTradito()});
    casi.push_back({"the caller's own commitment sent back",
                    {.ecoImpegno = true},
                    controllo(ErroreControllo::salutoStorto())});
    for (auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Risponditore finto(std::move(caso.copione));
        Chiamata c("127.0.0.1", finto.porta());
        ASSERT_TRUE(c.finita());
        ASSERT_TRUE(c.errore());
        EXPECT_EQ(*c.errore(), caso.atteso) << descrizione(*c.errore());
        EXPECT_EQ(c.eventi, std::vector<std::string>{"fine"}) << "no code was shown";
        EXPECT_FALSE(finto.identitaRicevuta());
    }
    const auto testo = descrizione(controllo(ErroreControllo::versioneDiversa(1)));
    EXPECT_EQ(testo, L10n::format("pcl.err.versione.diversa", {"1", "2"}));
}

TEST(Chiamante, TheAnswerDecidesTheOutcome) {
    struct Caso {
        const char* nome;
        Contenuto risposta;
        std::optional<ErroreSaluto> atteso; // none: a channel
        DimensioneSchermo schermo;
    };
    const float nan = std::nanf("");
    const std::vector<Caso> casi = {
        {"yes with 0 x 0", risposta(1, 0, 0, 0), controllo(ErroreControllo::salutoStorto()), {}},
        {"yes with 100000 x 1", risposta(1, 0, 100000, 1), std::nullopt, {100000, 1}},
        {"yes with 100001 x 1", risposta(1, 0, 100001, 1), controllo(ErroreControllo::salutoStorto()), {}},
        {"yes with no number", risposta(1, 0, nan, 900), controllo(ErroreControllo::salutoStorto()), {}},
        {"no", risposta(0, 0, 1440, 900), controllo(ErroreControllo::rifiutato()), {}},
        {"expired",
         risposta(0, Saluto::nessunaRisposta, 1440, 900),
         controllo(ErroreControllo::nessunaRisposta()),
         {}},
        {"the caller hung up",
         risposta(0, Saluto::rifiutato, 1440, 900),
         controllo(ErroreControllo::rifiutato()),
         {}},
        {"busy", risposta(0, Saluto::occupato, 1440, 900), controllo(ErroreControllo::occupato()), {}},
        {"a record of another kind",
         Contenuto{Messaggio{.tipo = TipoMessaggio::tasto, .giu = 1}},
         controllo(ErroreControllo::rifiutato()),
         {}},
        {"clipboard text", Contenuto{Contenuto::Appunti{"sì"}}, controllo(ErroreControllo::rifiutato()), {}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Risponditore finto({.risposta = caso.risposta});
        Chiamata c("127.0.0.1", finto.porta(), std::string("Finto ") + caso.nome);
        ASSERT_TRUE(c.finita());
        ASSERT_EQ(c.eventi, (std::vector<std::string>{"codice", "fine"}))
            << "the code comes first, whatever follows";
        EXPECT_TRUE(finto.identitaRicevuta());
        EXPECT_EQ(c.codice, finto.codice());
        if (caso.atteso) {
            ASSERT_TRUE(c.errore());
            EXPECT_EQ(*c.errore(), *caso.atteso) << descrizione(*c.errore());
        } else {
            ASSERT_TRUE(c.canale());
            EXPECT_EQ(c.canale()->schermoAltrui(), caso.schermo);
            EXPECT_EQ(c.canale()->nomeAltrui(), "Finto");
            c.canale()->chiudi("fine della prova");
        }
    }
}

TEST(Chiamante, APeerThatIsNotWhoItSaysLearnsNothingOfTheCaller) {
    {
        Risponditore finto({.firmaFalsa = true, .risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", finto.porta());
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::firmaSbagliata()));
        EXPECT_FALSE(finto.identitaRicevuta()) << "the caller never presented itself";
    }
    {
        // The transcript names no role: the caller's own signature of these keys would verify.
        Risponditore eco({.ecoIdentita = true, .risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", eco.porta());
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::firmaSbagliata()));
        EXPECT_FALSE(eco.identitaRicevuta());
    }
    // Paired with one key under a service, answered there with another. A
    // key has one holder: its seed makes it again for each answering side.
    const auto abbinata = Crypto::SigningKey::generate().rawPrivate();
    {
        Risponditore vero(
            {.identita = *Crypto::SigningKey::fromRaw(abbinata), .risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", vero.porta(), "Studio di Anna");
        ASSERT_TRUE(c.finita());
        ASSERT_TRUE(c.canale());
        const auto pubblica = Crypto::SigningKey::fromRaw(abbinata)->publicKey();
        EXPECT_EQ(c.canale()->chiaveAltrui(), std::vector<std::uint8_t>(pubblica.begin(), pubblica.end()))
            << "the channel carries the whole key, not only its fingerprint";
        c.canale()->chiudi("fine della prova");
    }
    {
        Risponditore impostore({.risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", impostore.porta(), "Studio di Anna");
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::chiaveCambiata()));
        EXPECT_FALSE(impostore.identitaRicevuta());
    }
    {
        Risponditore ancora(
            {.identita = *Crypto::SigningKey::fromRaw(abbinata), .risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", ancora.porta(), "Studio di Anna");
        ASSERT_TRUE(c.finita());
        ASSERT_TRUE(c.canale()) << "the paired key is still welcome";
        c.canale()->chiudi("fine della prova");
    }
    // Someone took the name, so the paired peer answers as "Studio di Anna #2".
    {
        Risponditore rinominato(
            {.identita = *Crypto::SigningKey::fromRaw(abbinata), .risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", rinominato.porta(), "Studio di Anna #2");
        ASSERT_TRUE(c.finita());
        ASSERT_TRUE(c.canale());
        c.canale()->chiudi("fine della prova");
    }
    {
        Risponditore impostore({.risposta = risposta(1, 0, 1440, 900)});
        Chiamata c("127.0.0.1", impostore.porta(), "Studio di Anna");
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::chiaveCambiata())) << "the first name stays pinned";
    }
}

TEST(Chiamante, DialFailuresAndCancelsLeaveNoDescriptorOpen) {
    // What a first dial opens for good (the settings' watch) is not the dial's.
    ChiamatiControllo::ammette("Finto", std::vector<std::uint8_t>(32, 0));
    ASSERT_TRUE(IdentitaControllo::chiavePubblica());
    aspetta([] { return false; }, 100ms);
    const std::size_t prima = descrittoriAperti();
    {
        Chiamata c("orvanto.local", 5000);
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::socket(
                                   L10n::format("pcl.err.indirizzo.non.valido", {"orvanto.local"}), 22)));
        EXPECT_NE(descrizione(*c.errore()).find("(22)"), std::string::npos);
    }
    {
        std::uint16_t porta = 0;
        ::close(ascoltaSuLoopback(1, porta)); // nobody listens there any more
        Chiamata c("127.0.0.1", porta);
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::socket("connect()", ECONNREFUSED)));
    }
    {
        // A full backlog drops further connections: the connect never completes.
        std::uint16_t porta = 0;
        const int sordo = ascoltaSuLoopback(0, porta);
        auto [riempie, _] = std::pair{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), 0};
        sockaddr_in verso{};
        verso.sin_family = AF_INET;
        verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        verso.sin_port = htons(porta);
        ASSERT_EQ(::connect(riempie, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0);

        const auto inizio = Orologio::now();
        Chiamata scade("127.0.0.1", porta);
        ASSERT_TRUE(scade.finita());
        const auto trascorsi = Orologio::now() - inizio;
        EXPECT_EQ(*scade.errore(), controllo(ErroreControllo::socket("connect() scaduto", ETIMEDOUT)));
        EXPECT_GE(trascorsi, 4900ms);
        EXPECT_LT(trascorsi, 7s);

        // Cancelled while connecting: the connect that then succeeds is closed.
        Chiamata annullata("127.0.0.1", porta);
        aspetta([] { return false; }, 200ms);
        annullata.chiamata->annulla();
        const int presa = ::accept4(sordo, nullptr, nullptr, SOCK_CLOEXEC); // room for the retried SYN
        ASSERT_TRUE(annullata.finita());
        EXPECT_EQ(*annullata.errore(), controllo(ErroreControllo::rifiutato()));
        EXPECT_TRUE(annullata.eventi == std::vector<std::string>{"fine"});
        // The accepted end of the cancelled dial, if the kernel completed it.
        ::fcntl(sordo, F_SETFL, O_NONBLOCK);
        for (int resto; (resto = ::accept4(sordo, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(resto);
        for (int fd : {presa, riempie, sordo})
            ::close(fd);
    }
    {
        // Cancelled while the answering user decides.
        Risponditore finto({});
        Chiamata c("127.0.0.1", finto.porta());
        ASSERT_TRUE(aspetta([&] { return c.codice.has_value() && finto.inAttesaDellaRisposta(); }));
        c.chiamata->annulla();
        ASSERT_TRUE(c.finita(5s));
        EXPECT_EQ(*c.errore(), controllo(ErroreControllo::nessunaRisposta()));
    }
    aspetta([] { return false; }, 200ms);
    EXPECT_EQ(descrittoriAperti(), prima);
}

TEST(Chiamante, ADialThatRunsOutOfMemoryStillCompletesOnce) {
    const InterfaceInfo senzaMemoria(
        "/sys/class/net",
        []() -> std::optional<std::vector<InterfaceInfo::Address>> { throw std::bad_alloc(); },
        [](const std::string&) { return std::optional<int>(); });
    std::vector<Esito> esiti;
    Chiamante::chiama(
        {"Finto", "Finto", 5000, {{TipoCollegamento::ethernet, "127.0.0.1"}}, std::nullopt},
        std::make_shared<ChiamataInCorso>(), {}, [&](Esito e) { esiti.push_back(std::move(e)); }, {1440, 900},
        senzaMemoria);
    ASSERT_TRUE(aspetta([&] { return !esiti.empty(); }));
    // Whatever the dial's thread posted is on the main queue before this marker.
    ASSERT_TRUE(GlobalQueue::waitIdle(std::chrono::seconds(5)));
    bool segno = false;
    MainQueue::shared().async([&] { segno = true; });
    ASSERT_TRUE(aspetta([&] { return segno; }));
    ASSERT_EQ(esiti.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ErroreSaluto>(esiti[0]));
    EXPECT_EQ(std::get<ErroreSaluto>(esiti[0]), controllo(ErroreControllo::socket("memoria", ENOMEM)));
}

} // namespace
} // namespace orvanto
