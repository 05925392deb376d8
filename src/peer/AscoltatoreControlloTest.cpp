#include "peer/AscoltatoreControllo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Saluto.hpp"
#include "peer/TestControllo.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"
#include "support/RerunTest.hpp"
#include "support/Sanitizers.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace TestControllo;
using Orologio = std::chrono::steady_clock;

const bool preparato = TestControllo::preparaProcesso();

std::size_t righeCon(const CapturedLog& log, const std::string& testo) {
    std::size_t righe = 0;
    for (const auto& riga : log.lines())
        righe += riga.find(testo) != std::string::npos;
    return righe;
}

// A listener with an identity of its own, whose notices, questions and
// channels the test collects. The questions go to `domanda` when set.
struct Ascolto {
    std::shared_ptr<AscoltatoreControllo> ascoltatore;
    std::vector<std::string> notizie;
    std::vector<std::shared_ptr<CanaleControllo>> canali;
    std::atomic<int> domande{0};
    std::function<void(AscoltatoreControllo::Risposta)> domanda;

    explicit Ascolto(Chiamante::Attese attese = {}, AscoltatoreControllo::Durate durate = {})
        : ascoltatore(AscoltatoreControllo::crea(durate)) {
        ascoltatore->identita = Crypto::SigningKey::generate();
        ascoltatore->attese = attese;
        ascoltatore->schermoMio({1440, 900});
        ascoltatore->suErrore = [this](const std::string& t) { notizie.push_back(t); };
        ascoltatore->suCanale = [this](std::shared_ptr<CanaleControllo> c) {
            canali.push_back(std::move(c));
        };
        ascoltatore->suRichiesta = [this](const std::string&, const std::vector<std::uint8_t>&,
                                          const std::string&, AscoltatoreControllo::Risposta r) {
            ++domande;
            if (domanda) domanda(std::move(r));
        };
        ascoltatore->avvia();
    }
    ~Ascolto() {
        for (auto& c : canali)
            c->chiudi("fine della prova");
        ascoltatore->ferma();
        aspetta([&] { return ascoltatore->conti().salutiInCorso == 0; });
    }
    bool notizia(const std::string& testo, std::chrono::seconds attesa = 10s) {
        return aspetta([&] { return std::find(notizie.begin(), notizie.end(), testo) != notizie.end(); },
                       attesa);
    }
};

// The caller of these tests is this process, with this machine's identity;
// the listener shows another. Stored as allowed, the caller skips the question.
void consentiIlChiamante() {
    const auto chiave = IdentitaControllo::chiavePubblica();
    ASSERT_TRUE(chiave);
    AutorizzazioniControllo::ricorda(*chiave, "io", DecisioneControllo::consentito);
}

using Esito = std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>;

// A real dial to the listener, leaving from `fonte`.
struct Chiamata {
    std::optional<Esito> esito;
    std::shared_ptr<ChiamataInCorso> inCorso = std::make_shared<ChiamataInCorso>();
    explicit Chiamata(std::uint16_t porta, std::string fonte = "127.0.0.1") {
        Chiamante::chiama({"Qui",
                           "",
                           porta,
                           {{TipoCollegamento::ethernet, "127.0.0.1"}},
                           Percorso{fonte, "", "Qui", TipoCollegamento::ethernet, "127.0.0.1"}},
                          inCorso, {}, [this](auto e) { esito = std::move(e); }, {1280, 800});
    }
    bool finita(std::chrono::seconds attesa = 15s) {
        return aspetta([&] { return esito.has_value(); }, attesa);
    }
    std::shared_ptr<CanaleControllo> canale() const {
        const auto* c = std::get_if<std::shared_ptr<CanaleControllo>>(&*esito);
        return c ? *c : nullptr;
    }
    std::optional<ErroreSaluto> errore() const {
        const auto* e = std::get_if<ErroreSaluto>(&*esito);
        return e ? std::optional(*e) : std::nullopt;
    }
};

ErroreSaluto controllo(ErroreControllo e) {
    return e;
}

std::array<std::uint8_t, Saluto::lunghezza> salutoDi(const Cifratura& cifra, std::uint8_t ruolo) {
    std::array<std::uint8_t, Saluto::lunghezza> saluto{};
    ByteOrder::write32(saluto.data(), Saluto::magia);
    saluto[4] = Saluto::versione;
    saluto[5] = ruolo;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), saluto.begin() + 6);
    return saluto;
}

// A hostile caller that sends one byte at a time, every `intervallo`: a
// valid hello and key (at once when only the identity trickles), then an
// identity frame that announces 65 535 bytes. It notes when the listener
// cuts it.
class Gocciolatore {
  public:
    enum class Goccia { tutto, soloIdentita };

    Gocciolatore(std::uint16_t porta, const char* fonte, std::chrono::milliseconds intervallo,
                 Goccia goccia = Goccia::tutto)
        : fd_(connetti(porta, fonte)), intervallo_(intervallo) {
        const Cifratura cifra;
        const auto saluto = salutoDi(cifra, Saluto::ruoloChiamante);
        const auto chiave = cifra.chiavePubblica();
        std::vector<std::uint8_t> byte(saluto.begin(), saluto.end());
        byte.insert(byte.end(), chiave.begin(), chiave.end());
        if (goccia == Goccia::soloIdentita) {
            Presa::scriviTutto(fd_, byte);
            byte.clear();
        }
        byte.insert(byte.end(), {0xFF, 0xFF});
        byte.resize(byte.size() + 65535 + 28);
        filo_ = std::thread([this, byte = std::move(byte)] { gocciola(byte); });
    }
    ~Gocciolatore() {
        {
            std::lock_guard lock(m_);
            basta_ = true;
        }
        filo_.join();
        ::close(fd_);
    }
    // When the listener cut the connection, once it has.
    std::optional<Orologio::time_point> tagliato() const {
        std::lock_guard lock(m_);
        return tagliato_;
    }
    const Orologio::time_point inizio = Orologio::now();

  private:
    void gocciola(const std::vector<std::uint8_t>& byte) {
        for (std::size_t i = 0; i < byte.size(); ++i) {
            if (::send(fd_, &byte[i], 1, MSG_NOSIGNAL) != 1) break;
            const auto prossimo = Orologio::now() + intervallo_;
            // What the listener sends is read while waiting, so that its close shows at once.
            while (Orologio::now() < prossimo) {
                {
                    std::lock_guard lock(m_);
                    if (basta_) return;
                }
                if (chiusa(fd_, 20ms)) {
                    std::lock_guard lock(m_);
                    tagliato_ = Orologio::now();
                    return;
                }
            }
        }
    }

    int fd_;
    std::chrono::milliseconds intervallo_;
    mutable std::mutex m_;
    bool basta_ = false;
    std::optional<Orologio::time_point> tagliato_;
    std::thread filo_;
};

TEST(AscoltatoreControllo, StartingTwiceKeepsThePortAndARestartPicksANewOne) {
    Ascolto a;
    const auto porta = a.ascoltatore->porta();
    EXPECT_NE(porta, 0);
    a.ascoltatore->avvia();
    EXPECT_EQ(a.ascoltatore->porta(), porta);
    a.ascoltatore->ferma();
    EXPECT_EQ(a.ascoltatore->porta(), 0);
    a.ascoltatore->avvia();
    EXPECT_NE(a.ascoltatore->porta(), 0);
}

TEST(AscoltatoreControllo, ASilentConnectionIsClosedAfterThreeSecondsWithoutANotice) {
    Ascolto a;
    const int fd = connetti(a.ascoltatore->porta());
    const auto inizio = Orologio::now();
    EXPECT_TRUE(chiusa(fd, 6000ms));
    const auto trascorsi = Orologio::now() - inizio;
    EXPECT_GE(trascorsi, 2900ms);
    EXPECT_LT(trascorsi, 4500ms);
    ::close(fd);
    // One that closes at once goes as quietly.
    ::close(connetti(a.ascoltatore->porta()));
    aspetta([] { return false; }, 200ms);
    EXPECT_TRUE(a.notizie.empty());
    EXPECT_FALSE(a.ascoltatore->occupato());
}

TEST(AscoltatoreControllo, AwaitedFirstBytesAreCappedPerAddressAndANewAddressClosesTheOldestOfTheMost) {
    CapturedLog log;
    Ascolto a;
    const auto porta = a.ascoltatore->porta();
    std::vector<int> silenziose;
    const auto daChiudere = [&](const char* fonte, std::size_t quante) {
        std::vector<int> nuove;
        for (std::size_t i = 0; i < quante; ++i)
            nuove.push_back(connetti(porta, fonte));
        silenziose.insert(silenziose.end(), nuove.begin(), nuove.end());
        return nuove;
    };
    const int prima = daChiudere("127.0.0.2", AscoltatoreControllo::massimoInAttesaPerFonte).front();
    for (int fd : daChiudere("127.0.0.2", 2))
        EXPECT_TRUE(chiusa(fd, 1500ms)) << "beyond its address's share, well before 3 s";
    EXPECT_EQ(a.ascoltatore->conti().troppiInAttesaDaFonte, 2u);
    // Seven more addresses fill the 64 places.
    for (const char* fonte :
         {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"})
        daChiudere(fonte, AscoltatoreControllo::massimoInAttesaPerFonte);
    // An address waiting with none takes the place of the oldest silent one;
    // its next finds no place.
    const int nuova = daChiudere("127.0.0.10", 1).front();
    EXPECT_TRUE(chiusa(prima, 1500ms)) << "the oldest of the addresses waiting with most, well before 3 s";
    for (int fd : daChiudere("127.0.0.10", 2))
        EXPECT_TRUE(chiusa(fd, 1500ms));
    EXPECT_FALSE(chiusa(nuova, 300ms));
    EXPECT_EQ(a.ascoltatore->conti().troppiInAttesa, 2u);
    EXPECT_EQ(righeCon(log, "da 127.0.0.2 (8)"), 1u) << "the first of the crowd";
    EXPECT_EQ(righeCon(log, "[AscoltatoreControllo]"), 1u) << "one line a minute for the whole crowd";
    for (int fd : silenziose)
        ::close(fd);
}

TEST(AscoltatoreControllo, SilentConnectionsDoNotDelayTheNextHandshake) {
    consentiIlChiamante();
    Ascolto a;
    // The screen changes while listening, told from another thread.
    a.ascoltatore->schermoMio({1600, 1000});
    std::jthread schermo([&](std::stop_token basta) {
        for (; !basta.stop_requested(); std::this_thread::sleep_for(1ms))
            a.ascoltatore->schermoMio({1600, 1000});
    });
    std::vector<int> silenziose;
    for (int i = 0; i < 10; ++i)
        silenziose.push_back(connetti(a.ascoltatore->porta(), "127.0.0.2"));
    const auto inizio = Orologio::now();
    Chiamata c(a.ascoltatore->porta());
    ASSERT_TRUE(c.finita());
    EXPECT_LT(Orologio::now() - inizio, 1500ms) << "well before the silent ones are dropped";
    ASSERT_TRUE(c.canale()) << descrizione(*c.errore());
    ASSERT_TRUE(aspetta([&] { return a.canali.size() == 1; }));
    schermo.request_stop();
    EXPECT_EQ(c.canale()->schermoAltrui(), (DimensioneSchermo{1600, 1000}));
    EXPECT_EQ(a.canali[0]->schermoAltrui(), (DimensioneSchermo{1600, 1000}))
        << "the answering side's own size";
    // Both ends carry the other's whole identity key, which trust is keyed by.
    const auto io = *IdentitaControllo::chiavePubblica();
    const auto suo = a.ascoltatore->identita->publicKey();
    EXPECT_EQ(c.canale()->chiaveAltrui(), std::vector<std::uint8_t>(suo.begin(), suo.end()));
    EXPECT_EQ(a.canali[0]->chiaveAltrui(), std::vector<std::uint8_t>(io.begin(), io.end()));
    EXPECT_EQ(a.domande, 0) << "a stored allow asks nobody";
    EXPECT_TRUE(a.ascoltatore->occupato()) << "a session holds the listener until its owner says otherwise";
    c.canale()->chiudi("fine della prova");
    for (int fd : silenziose)
        EXPECT_TRUE(chiusa(fd, 5000ms));
    for (int fd : silenziose)
        ::close(fd);
    AutorizzazioniControllo::dimenticaTutte();
}

TEST(AscoltatoreControllo, ANinthHandshakeFromANewAddressCutsTheLeastAdvancedOfTheAddressHoldingMost) {
    CapturedLog log;
    Ascolto a;
    // Eight callers from four addresses that send the first byte of a hello
    // and stop there, but the first, which sends its hello and key and so
    // is two steps further: the listener has presented itself to it.
    std::vector<int> lente;
    for (const char* fonte : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (std::size_t i = 0; i < AscoltatoreControllo::massimoSalutiPerFonte; ++i) {
            lente.push_back(connetti(a.ascoltatore->porta(), fonte));
            if (lente.size() > 1) {
                ASSERT_EQ(::send(lente.back(), "K", 1, MSG_NOSIGNAL), 1);
                continue;
            }
            const Cifratura cifra;
            ASSERT_TRUE(Presa::scriviTutto(lente.back(), salutoDi(cifra, Saluto::ruoloChiamante)));
            ASSERT_TRUE(Presa::scriviTutto(lente.back(), cifra.chiavePubblica()));
            std::array<std::uint8_t, Saluto::lunghezza + Saluto::lunghezzaChiave + 2> finoAllIdentita{};
            ASSERT_TRUE(
                Presa::leggiTutto(lente.back(), finoAllIdentita, std::chrono::steady_clock::now() + 10s));
        }
    ASSERT_TRUE(aspetta([&] {
        return a.ascoltatore->conti().salutiInCorso == AscoltatoreControllo::massimoSaluti;
    })) << a.ascoltatore->conti().salutiInCorso;
    const auto entra = [&](const char* fonte) {
        const int fd = connetti(a.ascoltatore->porta(), fonte);
        EXPECT_EQ(::send(fd, "K", 1, MSG_NOSIGNAL), 1);
        lente.push_back(fd);
        return fd;
    };
    const int nona = entra("127.0.0.6");
    EXPECT_TRUE(chiusa(lente[1], 2000ms)) << "the least advanced, the oldest among those";
    EXPECT_TRUE(chiusa(entra("127.0.0.6"), 2000ms)) << "its address holds one already";
    EXPECT_EQ(a.ascoltatore->conti().troppiSaluti, 1u);
    // 127.0.0.2 holds one now: the next address cuts from one that holds two.
    entra("127.0.0.7");
    EXPECT_TRUE(chiusa(lente[2], 2000ms));
    EXPECT_FALSE(chiusa(lente[0], 0ms));
    EXPECT_FALSE(chiusa(nona, 0ms));
    EXPECT_EQ(righeCon(log, "[AscoltatoreControllo]"), 1u) << "one line a minute for the whole crowd";
    aspetta([] { return false; }, 300ms);
    EXPECT_EQ(a.notizie.size(), 0u) << "a handshake that lost its place is no notice";
    EXPECT_FALSE(a.ascoltatore->occupato()) << "handshakes in progress keep nobody out";
    for (int fd : lente)
        ::close(fd);
    ASSERT_TRUE(aspetta([&] { return a.ascoltatore->conti().salutiInCorso == 0; }));
}

TEST(AscoltatoreControllo, ATricklingPeerIsCutAtTheEndOfItsPhase) {
    struct Caso {
        const char* nome;
        Gocciolatore::Goccia goccia;
        std::string notizia;
    };
    const std::vector<Caso> casi = {
        {"hello and key", Gocciolatore::Goccia::tutto, ErroreControllo::salutoStorto().descrizione()},
        {"identity", Gocciolatore::Goccia::soloIdentita, ErroreControllo::scaduto().descrizione()},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // One byte every 300 ms never lets a single read wait long; the phase ends all the same.
        Ascolto a({.saluto = 1500ms, .identita = 1500ms});
        Gocciolatore goccia(a.ascoltatore->porta(), "127.0.0.2", 300ms, caso.goccia);
        ASSERT_TRUE(aspetta([&] { return goccia.tagliato().has_value(); }, 10s));
        const auto trascorsi = *goccia.tagliato() - goccia.inizio;
        EXPECT_GE(trascorsi, 1400ms);
        EXPECT_LT(trascorsi, 3000ms);
        EXPECT_TRUE(a.notizia(caso.notizia)) << (a.notizie.empty() ? "" : a.notizie[0]);
        EXPECT_EQ(a.notizie.size(), 1u);
        EXPECT_EQ(a.domande, 0);
    }
}

TEST(AscoltatoreControllo, TricklingPeersFromOneAddressKeepNoCallerFromAnotherOut) {
    for (const std::size_t quanti : {std::size_t{1}, AscoltatoreControllo::massimoSaluti}) {
        SCOPED_TRACE(std::to_string(quanti) + " trickling from 127.0.0.2");
        CapturedLog log;
        Ascolto a;
        a.domanda = [](AscoltatoreControllo::Risposta r) { r(true); };
        std::vector<std::unique_ptr<Gocciolatore>> gocce;
        for (std::size_t i = 0; i < quanti; ++i)
            gocce.push_back(std::make_unique<Gocciolatore>(a.ascoltatore->porta(), "127.0.0.2", 1000ms));
        const auto respinti = quanti - std::min(quanti, AscoltatoreControllo::massimoSalutiPerFonte);
        ASSERT_TRUE(aspetta([&] {
            const auto conti = a.ascoltatore->conti();
            return conti.troppiSalutiDaFonte == respinti && conti.salutiInCorso == quanti - respinti;
        }));
        EXPECT_EQ(righeCon(log, "saluti da 127.0.0.2"), respinti ? 1u : 0u) << "one line for the address";
        EXPECT_FALSE(a.ascoltatore->occupato());

        Chiamata c(a.ascoltatore->porta());
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(a.domande, 1) << "the real caller reaches the question";
        ASSERT_TRUE(c.canale()) << descrizione(*c.errore());
        c.canale()->chiudi("fine della prova");
        std::size_t tagliati = 0;
        for (const auto& goccia : gocce)
            tagliati += goccia->tagliato().has_value();
        EXPECT_EQ(tagliati, respinti) << "those in a handshake are still held";
    }
}

// Callers played by hand that send the listener back what it sent them.
TEST(AscoltatoreControllo, ACallerEchoingTheListenersOwnHelloOrIdentityIsRefusedBeforeAnyQuestion) {
    {
        SCOPED_TRACE("its own commitment");
        Ascolto a;
        const int fd = connetti(a.ascoltatore->porta());
        // The listener speaks once a first byte came: the hello up to its commitment.
        const auto saluto = salutoDi(Cifratura(), Saluto::ruoloChiamante);
        ASSERT_TRUE(Presa::scriviTutto(fd, std::span(saluto).first(6)));
        std::array<std::uint8_t, Saluto::lunghezza> suo{};
        ASSERT_TRUE(Presa::leggiTutto(fd, suo));
        ASSERT_TRUE(Presa::scriviTutto(fd, std::span(suo).subspan(6)));
        EXPECT_TRUE(chiusa(fd, 5000ms)) << "closed without revealing its key";
        EXPECT_TRUE(a.notizia(ErroreControllo::salutoStorto().descrizione()));
        ::close(fd);
    }
    {
        SCOPED_TRACE("its own identity, sent back");
        Ascolto a;
        const int fd = connetti(a.ascoltatore->porta());
        Cifratura cifra;
        std::array<std::uint8_t, Saluto::lunghezza> suo{};
        std::array<std::uint8_t, Saluto::lunghezzaChiave> suaChiave{};
        ASSERT_TRUE(Presa::scriviTutto(fd, salutoDi(cifra, Saluto::ruoloChiamante)));
        ASSERT_TRUE(Presa::leggiTutto(fd, suo));
        ASSERT_TRUE(Presa::leggiTutto(fd, suaChiave));
        ASSERT_TRUE(Presa::scriviTutto(fd, cifra.chiavePubblica()));
        cifra.deriva(suaChiave);
        const Contenuto sua = Chiamante::riceviSigillato(fd, cifra, Orologio::now() + 5s);
        ASSERT_TRUE(std::holds_alternative<Contenuto::Identita>(sua.caso));
        ASSERT_TRUE(Chiamante::mandaSigillato(fd, cifra, sua)) << "its key, and its signature of these keys";
        EXPECT_TRUE(a.notizia(ErroreControllo::firmaSbagliata().descrizione()));
        EXPECT_TRUE(chiusa(fd, 5000ms));
        EXPECT_EQ(a.domande, 0);
        ::close(fd);
    }
}

// Two connections to the listener joined by a relay that turns each hello's
// answering role into the caller's: each side of the listener meets the
// other, with the same keys, and its own identity. The listener speaks once
// a first byte came, so the relay sends each hello's first six bytes, the
// role changed, before the rest.
TEST(AscoltatoreControllo, ARelayJoiningTheListenerToItselfIsRefused) {
    Ascolto a;
    // From two addresses: each is told once a while.
    const int uno = connetti(a.ascoltatore->porta());
    const int due = connetti(a.ascoltatore->porta(), "127.0.0.2");
    const auto saluto = salutoDi(Cifratura(), Saluto::ruoloChiamante);
    const std::vector<std::uint8_t> inizioChiamante(saluto.begin(), saluto.begin() + 6);
    const auto pompa = [&inizioChiamante](int da, int verso) {
        if (!Presa::scriviTutto(verso, inizioChiamante)) return;
        std::array<std::uint8_t, 6> inizioRisponde{};
        if (!Presa::leggiTutto(da, inizioRisponde)) return;
        std::array<std::uint8_t, 4096> blocco{};
        for (;;) {
            const ssize_t n = ::recv(da, blocco.data(), blocco.size(), 0);
            if (n <= 0) break;
            if (!Presa::scriviTutto(verso, std::span(blocco).first(static_cast<std::size_t>(n)))) break;
        }
        ::shutdown(verso, SHUT_WR);
    };
    std::thread avanti(pompa, uno, due), indietro(pompa, due, uno);
    EXPECT_TRUE(aspetta([&] { return a.notizie.size() == 2; }));
    for (const auto& notizia : a.notizie)
        EXPECT_EQ(notizia, ErroreControllo::firmaSbagliata().descrizione());
    avanti.join();
    indietro.join();
    EXPECT_EQ(a.domande, 0);
    ::close(uno);
    ::close(due);
}

TEST(AscoltatoreControllo, AnAddressWhoseQuestionEndedWithoutAYesIsAnsweredBusyForAWhile) {
    Ascolto a;
    // Declined once the question is on screen: an answer while being asked showed nothing.
    a.domanda = [](AscoltatoreControllo::Risposta r) { MainQueue::shared().async([r] { r(false); }); };
    {
        Chiamata c(a.ascoltatore->porta());
        ASSERT_TRUE(c.finita());
        EXPECT_EQ(c.errore(), controllo(ErroreControllo::rifiutato()));
    }
    {
        Chiamata ancora(a.ascoltatore->porta());
        ASSERT_TRUE(ancora.finita());
        EXPECT_EQ(ancora.errore(), controllo(ErroreControllo::occupato(10))) << "told to wait its 10 s";
        EXPECT_EQ(a.domande, 1) << "not shown again";
    }
    {
        Chiamata ancoraUnaVolta(a.ascoltatore->porta());
        ASSERT_TRUE(ancoraUnaVolta.finita());
        EXPECT_EQ(ancoraUnaVolta.errore(), controllo(ErroreControllo::occupato(10)));
    }
    Chiamata altrove(a.ascoltatore->porta(), "127.0.0.2");
    ASSERT_TRUE(altrove.finita());
    EXPECT_EQ(altrove.errore(), controllo(ErroreControllo::rifiutato()));
    EXPECT_EQ(a.domande, 2) << "another address is asked about";
    // The listener lets go after its answer has left, so after the caller has it.
    EXPECT_TRUE(aspetta([&] { return !a.ascoltatore->occupato(); }));
    ASSERT_TRUE(a.notizia(L10n::text("pcl.richiesta.rifiutata")));
    EXPECT_EQ(std::count(a.notizie.begin(), a.notizie.end(),
                         L10n::text("pcl.rifiutato.richiesta.gia.collegamento")),
              0)
        << "an address held back raises no busy notice";
}

TEST(AscoltatoreControllo, AQuestionEndedByTheCallerOrByItsTimeIsToldSoAndNotAlsoAsDeclined) {
    struct Caso {
        const char* come;
        std::chrono::seconds tempo;
        bool riaggancia;
        std::string notizia;
    };
    const std::string nome = IdentitaControllo::nomeMac();
    const std::vector<Caso> casi = {
        {"the caller hangs up", 30s, true, L10n::format("pcl.richiesta.annullata", {nome})},
        {"nobody answers in time", 1s, false, L10n::format("pcl.richiesta.scaduta", {nome, std::int64_t(1)})},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.come);
        AscoltatoreControllo::Durate durate;
        durate.perDecidere = caso.tempo;
        Ascolto a({}, durate);
        std::vector<AscoltatoreControllo::Risposta> tenute;
        a.domanda = [&](AscoltatoreControllo::Risposta r) {
            if (tenute.empty())
                tenute.push_back(std::move(r));
            else
                r(false);
        };
        {
            Chiamata c(a.ascoltatore->porta());
            ASSERT_TRUE(aspetta([&] { return a.domande == 1; }));
            if (caso.riaggancia) c.inCorso->annulla();
            ASSERT_TRUE(a.notizia(caso.notizia)) << ::testing::PrintToString(a.notizie);
            ASSERT_TRUE(c.finita());
        }
        // A question declined afterwards, from another address, is the one declined.
        EXPECT_TRUE(aspetta([&] { return !a.ascoltatore->occupato(); }));
        Chiamata rifiutata(a.ascoltatore->porta(), "127.0.0.2");
        ASSERT_TRUE(rifiutata.finita());
        ASSERT_TRUE(a.notizia(L10n::text("pcl.richiesta.rifiutata")));
        EXPECT_EQ(std::count(a.notizie.begin(), a.notizie.end(), L10n::text("pcl.richiesta.rifiutata")), 1)
            << ::testing::PrintToString(a.notizie);
    }
}

TEST(AscoltatoreControllo, AQuestionThatThrowsStillAnswersAndFreesTheListener) {
    Ascolto a;
    a.domanda = [](AscoltatoreControllo::Risposta) { throw std::bad_alloc(); };
    {
        Chiamata c(a.ascoltatore->porta());
        ASSERT_TRUE(c.finita(5s)) << "answered, not left to its own deadline";
        EXPECT_EQ(c.errore(), controllo(ErroreControllo::rifiutato()));
    }
    EXPECT_TRUE(aspetta([&] { return !a.ascoltatore->occupato(); }));
    a.domanda = [](AscoltatoreControllo::Risposta r) { r(true); };
    Chiamata dopo(a.ascoltatore->porta());
    ASSERT_TRUE(dopo.finita());
    ASSERT_TRUE(dopo.canale()) << descrizione(*dopo.errore());
    EXPECT_EQ(a.domande, 2);
    dopo.canale()->chiudi("fine della prova");
}

// Run again in a child process whose descriptors are capped: the listener
// then meets EMFILE on every accept while the process has none left.
TEST(AscoltatoreControllo, WithoutDescriptorsAcceptingRestsInsteadOfSpinning) {
#if defined(ORVANTO_ADDRESS_SANITIZER)
    // UBSan, built in with it here, opens a pipe to check a type it has not
    // cached: without descriptors it reports sound virtual calls as broken.
    GTEST_SKIP() << "UndefinedBehaviorSanitizer needs descriptors of its own; ThreadSanitizer runs it";
#endif
    if (!std::getenv("ORVANTO_SENZA_DESCRITTORI"))
        return rerunCurrentTest({}, {"ORVANTO_SENZA_DESCRITTORI=1"});
    Ascolto a;
    a.domanda = [](AscoltatoreControllo::Risposta r) { r(true); };
    rlimit limite{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limite), 0);
    limite.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limite), 0);
    std::vector<int> riempitivi;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        riempitivi.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    // The connection's own end: one descriptor given back for it.
    ::close(riempitivi.back());
    riempitivi.pop_back();
    const int fd = connetti(a.ascoltatore->porta());

    ASSERT_TRUE(aspetta([&] { return a.ascoltatore->conti().senzaDescrittori >= 1; }));
    const auto primo = Orologio::now();
    ASSERT_TRUE(aspetta([&] { return a.ascoltatore->conti().senzaDescrittori >= 4; }));
    EXPECT_GE(Orologio::now() - primo, 250ms) << "three more tries come a pause apart, not at once";

    for (int riempitivo : riempitivi)
        ::close(riempitivo);
    Chiamata c(a.ascoltatore->porta());
    ASSERT_TRUE(c.finita());
    ASSERT_TRUE(c.canale()) << descrizione(*c.errore()) << " once descriptors are back";
    c.canale()->chiudi("fine della prova");
    ::close(fd);
}

} // namespace
} // namespace orvanto
