#include "screen/ChiamanteSchermo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "screen/ChiamatiSchermo.hpp"
#include "screen/SchermoFinto.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace SalutoSchermo;
using TestControllo::ascoltaSuLoopback;
using TestControllo::aspetta;
using TestControllo::descrittoriAperti;
using Orologio = std::chrono::steady_clock;

const bool preparato = TestControllo::preparaProcesso();

// A screen played by hand for one connection, under its own identity.
class Schermo {
  public:
    Schermo(const Crypto::SigningKey& identita, SchermoFinto::Copione copione)
        : identita_(identita), copione_(std::move(copione)) {
        ascolto_ = ascoltaSuLoopback(4, porta_);
        filo_ = std::thread([this] {
            const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            SchermoFinto::recita(fd, copione_, identita_, esito_);
            ::close(fd);
        });
    }
    ~Schermo() {
        ::shutdown(ascolto_, SHUT_RDWR);
        filo_.join();
        ::close(ascolto_);
    }
    std::uint16_t porta() const { return porta_; }
    // Once the requester is done.
    const SchermoFinto::Esito& esito() {
        filo_.join();
        filo_ = std::thread([] {});
        return esito_;
    }

  private:
    const Crypto::SigningKey& identita_;
    SchermoFinto::Copione copione_;
    int ascolto_ = -1;
    std::uint16_t porta_ = 0;
    SchermoFinto::Esito esito_;
    std::thread filo_;
};

DispositivoSchermo dispositivo(std::string ip, int porta, std::string servizio = "Studio") {
    DispositivoSchermo d;
    d.nome = "Studio";
    d.servizio = std::move(servizio);
    d.porta = porta;
    d.candidati = {{TipoCollegamento::ethernet, std::move(ip)}};
    return d;
}

// One dial, and what reached the main queue: "codice <digits>", "segnale <n>", "fine".
// Its completion keeps the channel when `tiene`.
struct Chiamata {
    std::shared_ptr<ChiamataInCorso> chiamata = std::make_shared<ChiamataInCorso>();
    std::vector<std::string> eventi;
    std::optional<std::string> codice;
    std::optional<ChiamanteSchermo::Esito> esito;
    int fini = 0;

    explicit Chiamata(DispositivoSchermo d, InterfaceInfo interfacce = InterfaceInfo::system(), bool tiene = true) {
        ChiamanteSchermo::chiama(
            std::move(d), chiamata, ruoloRichiesta,
            [this](std::string c) {
                codice = c;
                eventi.push_back("codice");
            },
            [this](Segnale s) { eventi.push_back("segnale " + std::to_string(int(s))); },
            std::function<bool(ChiamanteSchermo::Esito)>([this, tiene](ChiamanteSchermo::Esito e) {
                esito = std::move(e);
                ++fini;
                eventi.push_back("fine");
                return tiene;
            }),
            std::move(interfacce));
    }
    bool finita(std::chrono::seconds attesa = 15s) {
        return aspetta([&] { return esito.has_value(); }, attesa);
    }
    std::string errore() const {
        const auto* e = std::get_if<ErroreSalutoSchermo>(&*esito);
        if (!e) return "nessun errore";
        if (const auto* s = std::get_if<ErroreSchermo>(e))
            return std::string(s->what()) + " " + s->chiamata() + " " + std::to_string(s->numero());
        return std::get<ErroreCifratura>(*e).what();
    }
    std::shared_ptr<CanaleControllo> canale() const {
        const auto* c = std::get_if<std::shared_ptr<CanaleControllo>>(&*esito);
        return c ? *c : nullptr;
    }
};

std::string caso(const ErroreSchermo& e) {
    return std::string(e.what()) + " " + e.chiamata() + " " + std::to_string(e.numero());
}

std::string esadecimale(const Crypto::SigningKey& chiave) {
    return AutorizzazioniControllo::esadecimale(chiave.publicKey());
}

SchermoFinto::Copione rispondeSi(std::optional<Segnale> prima = std::nullopt) {
    SchermoFinto::Copione c;
    c.poi = [prima](int fd, Cifratura& cifra) {
        if (prima) SchermoFinto::manda(fd, cifra, SchermoFinto::segnale(*prima));
        SchermoFinto::manda(fd, cifra, SchermoFinto::risposta(1, 0));
        // The session's first record, sealed under the handshake's keys.
        SchermoFinto::manda(fd, cifra, SchermoFinto::segnale(Segnale::tiAspetto));
        std::array<std::uint8_t, 64> resto{};
        while (::recv(fd, resto.data(), resto.size(), 0) > 0) {
        }
    };
    return c;
}

TEST(ChiamanteSchermo, AYesGivesARunningChannelAndPinsTheScreen) {
    ChiamatiSchermo::dimenticaTutte();
    const auto k = Crypto::SigningKey::generate();
    Schermo schermo(k, rispondeSi(Segnale::attendiCifre));
    Chiamata c(dispositivo("127.0.0.1", schermo.porta()));
    ASSERT_TRUE(c.finita());
    ASSERT_TRUE(c.canale()) << c.errore();
    EXPECT_EQ(c.eventi, (std::vector<std::string>{"codice", "segnale 10", "fine"}));
    std::vector<Contenuto> arrivati;
    c.canale()->suMessaggio([&](const Contenuto& m) { arrivati.push_back(m); });
    ASSERT_TRUE(aspetta([&] { return !arrivati.empty(); }));
    EXPECT_EQ(arrivati[0], Contenuto{SchermoFinto::segnale(Segnale::tiAspetto)});
    c.canale()->chiudi("fine della prova");
    EXPECT_EQ(schermo.esito().codice, c.codice) << "the same six digits on both sides";
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), esadecimale(k));
}

TEST(ChiamanteSchermo, PinsHoldUnderEveryIdAKeyAnsweredAt) {
    ChiamatiSchermo::dimenticaTutte();
    const auto k = Crypto::SigningKey::generate();
    const auto altra = Crypto::SigningKey::generate();
    for (const char* servizio : {"Studio", "Studio #2"}) {
        Schermo schermo(k, rispondeSi(Segnale::attendiCifre));
        Chiamata c(dispositivo("127.0.0.1", schermo.porta(), servizio));
        ASSERT_TRUE(c.finita());
        ASSERT_TRUE(c.canale()) << servizio << ": " << c.errore();
        c.canale()->chiudi("fine della prova");
    }
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), esadecimale(k));
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio #2"), esadecimale(k))
        << "a new id never unpins the first";
    {
        Schermo impostore(altra, rispondeSi());
        Chiamata c(dispositivo("127.0.0.1", impostore.porta()));
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(c.errore(), caso(ErroreSchermo::chiaveCambiata()));
        EXPECT_FALSE(impostore.esito().identitaRicevuta) << "nothing sealed reached the other key";
        EXPECT_EQ(c.eventi, (std::vector<std::string>{"codice", "fine"}));
    }
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), esadecimale(k)) << "the first pin stays";
    {
        Schermo noto(k, rispondeSi(Segnale::attendiAvviso));
        Chiamata c(dispositivo("127.0.0.1", noto.porta()));
        ASSERT_TRUE(c.finita());
        ASSERT_TRUE(c.canale()) << c.errore();
        EXPECT_EQ(c.eventi, (std::vector<std::string>{"codice", "segnale 11", "fine"}));
        c.canale()->chiudi("fine della prova");
    }
    ChiamatiSchermo::dimentica(k.publicKey());
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), std::nullopt);
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio #2"), std::nullopt);
}

TEST(ChiamanteSchermo, AYesOnTheDigitsWhoseChannelIsNotKeptPinsNothing) {
    ChiamatiSchermo::dimenticaTutte();
    const auto k = Crypto::SigningKey::generate();
    Schermo schermo(k, rispondeSi(Segnale::attendiCifre));
    Chiamata c(dispositivo("127.0.0.1", schermo.porta()), InterfaceInfo::system(), false);
    ASSERT_TRUE(c.finita());
    ASSERT_TRUE(c.canale()) << c.errore();
    EXPECT_EQ(c.eventi, (std::vector<std::string>{"codice", "segnale 10", "fine"}));
    c.canale()->chiudi("annullato");
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), std::nullopt) << "the user cancelled";
}

TEST(ChiamanteSchermo, AYesWithoutTheDigitsPinsNothing) {
    ChiamatiSchermo::dimenticaTutte();
    const auto k = Crypto::SigningKey::generate();
    Schermo schermo(k, rispondeSi());
    Chiamata c(dispositivo("127.0.0.1", schermo.porta()));
    ASSERT_TRUE(c.finita());
    ASSERT_TRUE(c.canale()) << c.errore();
    c.canale()->chiudi("fine della prova");
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), std::nullopt);
}

TEST(ChiamanteSchermo, AScreenNeverPairedThatClaimsToRememberUsIsRefused) {
    ChiamatiSchermo::dimenticaTutte();
    const auto k = Crypto::SigningKey::generate();
    Schermo schermo(k, rispondeSi(Segnale::attendiAvviso));
    Chiamata c(dispositivo("127.0.0.1", schermo.porta(), "Nuovo"));
    ASSERT_TRUE(c.finita());
    EXPECT_EQ(c.errore(), caso(ErroreSchermo::nonAbbinato()));
    EXPECT_EQ(c.eventi, (std::vector<std::string>{"codice", "fine"}));
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Nuovo"), std::nullopt);
}

TEST(ChiamanteSchermo, DialFailuresAndCancelsCompleteOnceAndLeaveNoDescriptorOpen) {
    ChiamatiSchermo::chiavePer("servizio-Studio"); // what the first look at the settings opens for good
    aspetta([] { return false; }, 100ms);
    const std::size_t prima = descrittoriAperti();
    {
        Chiamata c(dispositivo("orvanto.local", 5000));
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(c.errore(), caso(ErroreSchermo::socket("indirizzo orvanto.local", EINVAL)));
    }
    {
        std::uint16_t porta = 0;
        ::close(ascoltaSuLoopback(1, porta)); // nobody listens there any more
        Chiamata c(dispositivo("127.0.0.1", porta));
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(c.errore(), caso(ErroreSchermo::socket("connect()", ECONNREFUSED)));
    }
    {
        // A full backlog drops further connections: the connect never completes.
        std::uint16_t porta = 0;
        const int sordo = ascoltaSuLoopback(0, porta);
        const int riempie = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in verso{};
        verso.sin_family = AF_INET;
        verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        verso.sin_port = htons(porta);
        ASSERT_EQ(::connect(riempie, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0);

        const auto inizio = Orologio::now();
        Chiamata scade(dispositivo("127.0.0.1", porta));
        ASSERT_TRUE(scade.finita());
        EXPECT_EQ(scade.errore(), caso(ErroreSchermo::socket("connect()", ETIMEDOUT)));
        EXPECT_GE(Orologio::now() - inizio, 4900ms);

        // Cancelled while connecting: the connect that then succeeds is closed.
        Chiamata annullata(dispositivo("127.0.0.1", porta));
        aspetta([] { return false; }, 200ms);
        annullata.chiamata->annulla();
        const int presa = ::accept4(sordo, nullptr, nullptr, SOCK_CLOEXEC); // room for the retried SYN
        ASSERT_TRUE(annullata.finita());
        EXPECT_EQ(annullata.errore(), caso(ErroreSchermo::annullatoDallAltro()));
        EXPECT_EQ(annullata.eventi, std::vector<std::string>{"fine"});
        ::fcntl(sordo, F_SETFL, O_NONBLOCK);
        for (int resto; (resto = ::accept4(sordo, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(resto);
        ::close(presa);
        ::close(riempie);
        ::close(sordo);
    }
    ASSERT_TRUE(GlobalQueue::waitIdle(5s));
    EXPECT_EQ(descrittoriAperti(), prima);
}

TEST(ChiamanteSchermo, ADialThatRunsOutOfMemoryStillCompletesOnce) {
    const InterfaceInfo senzaMemoria(
        "/sys/class/net",
        []() -> std::optional<std::vector<InterfaceInfo::Address>> { throw std::bad_alloc(); },
        [](const std::string&) { return std::optional<int>(); });
    auto d = dispositivo("169.254.7.7", 5000);
    Chiamata c(d, senzaMemoria);
    ASSERT_TRUE(c.finita());
    // Whatever the dial's thread posted is on the main queue before this marker.
    ASSERT_TRUE(GlobalQueue::waitIdle(5s));
    bool segno = false;
    MainQueue::shared().async([&] { segno = true; });
    ASSERT_TRUE(aspetta([&] { return segno; }));
    EXPECT_EQ(c.fini, 1);
    EXPECT_EQ(c.errore(), caso(ErroreSchermo::socket("memoria", ENOMEM)));
}

} // namespace
} // namespace orvanto
