// What every listener does, as one table run against both: the screen's
// and the control's, each met by a caller played by hand from one address
// and watched from its owner's side. Real seconds are the test's own clock.

#include "foundation/stream/ByteOrder.hpp"
#include "peer/AscoltatoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Saluto.hpp"
#include "peer/TestControllo.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/SchermoFinto.hpp"
#include "support/CapturedLog.hpp"
#include "support/NetworkNamespace.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TestControllo::aspetta;
using TestControllo::chiusa;
using Motivo = Accoglienza::Motivo;
using Regola = std::function<void(Accoglienza::Limiti&)>;

const bool preparato = TestControllo::preparaProcesso();

// Real seconds as the test moves them.
struct Orologio {
    std::shared_ptr<std::atomic<double>> ora = std::make_shared<std::atomic<double>>(1000);
    std::function<double()> funzione() const {
        return [ora = ora] { return ora->load(); };
    }
    void avanza(double secondi) { ora->store(ora->load() + secondi); }
};

// Runs what the main queue holds so far, whatever it posted.
void finoAdOra() {
    bool segnato = false;
    MainQueue::shared().async([&] { segnato = true; });
    ASSERT_TRUE(aspetta([&] { return segnato; }));
}

// A caller played by hand on a connected socket, under an identity of its
// own: its feature's handshake (waiting on `pausa`, when given, before it
// presents itself), then what the listener sends up to the answer. The
// line stays open until it hangs up or the test ends.
class Chiamata {
  public:
    using Saluta =
        std::function<void(int fd, const Crypto::SigningKey& identita, const std::function<void()>& pausa,
                           const std::function<void(int, Cifratura&)>& poi)>;

    Chiamata(int fd, const Saluta& saluta, Crypto::SigningKey identita, bool pausa = false)
        : fd_(fd), identita_(std::move(identita)), pausa_(pausa) {
        filo_ = std::thread([this, saluta, pausa] {
            const auto aspettaIlVia = [this] {
                std::unique_lock lock(serratura_);
                inPausa_ = true;
                via_.wait(lock, [&] { return !pausa_; });
            };
            saluta(fd_, identita_, pausa ? std::function<void()>(aspettaIlVia) : std::function<void()>(),
                   [this](int fd, Cifratura& cifra) { leggi(fd, cifra); });
            finita_ = true;
        });
    }
    ~Chiamata() {
        prosegui();
        ::shutdown(fd_, SHUT_RDWR);
        filo_.join();
        ::close(fd_);
    }
    bool inPausa() {
        std::lock_guard lock(serratura_);
        return inPausa_;
    }
    void prosegui() {
        {
            std::lock_guard lock(serratura_);
            pausa_ = false;
        }
        via_.notify_all();
    }
    void riaggancia() { ::shutdown(fd_, SHUT_RDWR); }
    // The answer came, or the line ended.
    bool finita() const { return finita_ || risposta_; }
    // None when the line ended without one.
    std::optional<Messaggio> risposta(std::chrono::seconds attesa = 15s) {
        aspetta([&] { return finita_.load() || risposta_.load(); }, attesa);
        std::lock_guard lock(serratura_);
        return ricevuta_;
    }

  private:
    void leggi(int fd, Cifratura& cifra) {
        for (;;) {
            const auto trama = leggiTrama(fd, cifra, std::chrono::steady_clock::now() + 30s);
            const auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama);
            const auto contenuto = testo ? Contenuto::decodifica(*testo) : std::nullopt;
            const auto* m = contenuto ? std::get_if<Messaggio>(&contenuto->caso) : nullptr;
            if (!m) return;
            if (m->tipo != TipoMessaggio::saluto) continue; // the screen's signal
            {
                std::lock_guard lock(serratura_);
                ricevuta_ = *m;
            }
            risposta_ = true;
            break;
        }
        std::array<std::uint8_t, 64> resto{};
        while (::recv(fd, resto.data(), resto.size(), 0) > 0) {
        }
    }

    const int fd_;
    const Crypto::SigningKey identita_;
    std::mutex serratura_;
    std::condition_variable via_;
    bool pausa_;                        // under serratura_
    bool inPausa_ = false;              // under serratura_
    std::optional<Messaggio> ricevuta_; // under serratura_
    std::atomic<bool> risposta_{false};
    std::atomic<bool> finita_{false};
    std::thread filo_;
};

// One listener under test, said the same way whichever feature it serves.
class Lato {
  public:
    enum class Scelta { si, no, occupato };

    virtual ~Lato() = default;
    // Creates and starts it in this thread's network namespace.
    virtual void avvia(const Regola& regola, InterfaceInfo interfacce) = 0;
    virtual std::uint16_t porta() const = 0;
    virtual bool occupato() const = 0;
    virtual void occupato(bool valore) = 0;
    virtual void ferma() = 0;
    // Stops it and starts the same listener again, as the owner's switch does.
    virtual void riavvia() = 0;
    // Lets go of the listener; what is left of it.
    virtual std::weak_ptr<void> rilascia() = 0;
    virtual void blocca(const Crypto::SigningKey& chi) = 0;
    virtual void dimentica() = 0;
    virtual Chiamata::Saluta saluta() const = 0;
    // The answer in the listener's own code, read back; none for a yes.
    virtual std::optional<Motivo> motivo(const Messaggio& risposta) const = 0;

    // What reached the owner: every notice and refusal told, and the
    // questions, answered through their closure. When `subito` is set the
    // owner answers so while being asked.
    std::vector<std::string> detti;
    std::vector<std::function<void(Scelta)>> domande;
    std::optional<Scelta> subito;
    // Questions whose panel the listener closed.
    int decadute = 0;

  protected:
    void domanda(std::function<void(Scelta)> scelta) {
        if (subito) return scelta(*subito);
        domande.push_back(std::move(scelta));
    }
};

class LatoSchermo final : public Lato {
  public:
    ~LatoSchermo() override {
        if (a_) a_->ferma();
    }
    void avvia(const Regola& regola, InterfaceInfo interfacce) override {
        AscoltatoreSchermo::Durate durate;
        regola(durate);
        a_ = AscoltatoreSchermo::crea(durate);
        a_->identita = Crypto::SigningKey::generate();
        a_->interfacce = std::move(interfacce);
        a_->suRichiesta = [this](const std::string&, const std::vector<std::uint8_t>&, const std::string&,
                                 bool, AscoltatoreSchermo::Decisione decidi) {
            domanda([decidi](Scelta s) {
                decidi(s == Scelta::si   ? DecisioneSchermo::consentiUnaVolta
                       : s == Scelta::no ? DecisioneSchermo::rifiuta
                                         : DecisioneSchermo::occupato);
            });
        };
        a_->suErrore = [this](const std::string& testo) { detti.push_back(testo); };
        a_->suRichiestaDecaduta = [this] { ++decadute; };
        a_->suRifiutatoDaSolo = [this](const std::string& nome) { detti.push_back("respinto " + nome); };
        a_->suFilo = [](std::shared_ptr<CanaleControllo> canale) { canale->chiudi("fine della prova"); };
        a_->avvia();
    }
    std::uint16_t porta() const override { return a_->porta(); }
    bool occupato() const override { return a_->occupato(); }
    void occupato(bool valore) override { a_->occupato(valore); }
    void ferma() override { a_->ferma(); }
    void riavvia() override {
        a_->ferma();
        a_->avvia();
    }
    std::weak_ptr<void> rilascia() override {
        std::weak_ptr<void> resto = a_;
        a_.reset();
        return resto;
    }
    void blocca(const Crypto::SigningKey& chi) override {
        AutorizzazioniSchermo::ricordaBlocco(chi.publicKey(), "Chiamante finto");
    }
    void dimentica() override { AutorizzazioniSchermo::dimenticaTutte(); }
    Chiamata::Saluta saluta() const override {
        return [](int fd, const Crypto::SigningKey& identita, const std::function<void()>& pausa,
                  const std::function<void(int, Cifratura&)>& poi) {
            SchermoFinto::Copione copione;
            copione.ruolo = SalutoSchermo::ruoloRichiesta;
            copione.primo = true;
            copione.primaDiPresentarsi = pausa;
            copione.poi = poi;
            SchermoFinto::Esito esito;
            SchermoFinto::recita(fd, copione, identita, esito);
        };
    }
    std::optional<Motivo> motivo(const Messaggio& risposta) const override {
        if (risposta.giu == 1) return std::nullopt;
        switch (SalutoSchermo::motivoDa(risposta.codice).value_or(SalutoSchermo::Motivo::decisione)) {
        case SalutoSchermo::Motivo::decisione:
            return Motivo::rifiutata;
        case SalutoSchermo::Motivo::scaduta:
            return Motivo::scaduta;
        case SalutoSchermo::Motivo::annullata:
            return Motivo::annullata;
        case SalutoSchermo::Motivo::annullatoQui:
            return Motivo::annullataQui;
        case SalutoSchermo::Motivo::occupato:
            return risposta.flag > 0 ? Motivo::raffreddamento : Motivo::occupato;
        }
        return std::nullopt;
    }

  private:
    std::shared_ptr<AscoltatoreSchermo> a_;
};

// The control caller's hello: magic, version, role and commitment.
std::array<std::uint8_t, Saluto::lunghezza> salutoControllo(const Cifratura& cifra) {
    std::array<std::uint8_t, Saluto::lunghezza> saluto{};
    ByteOrder::write32(saluto.data(), Saluto::magia);
    saluto[4] = Saluto::versione;
    saluto[5] = Saluto::ruoloChiamante;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), saluto.begin() + 6);
    return saluto;
}

class LatoControllo final : public Lato {
  public:
    ~LatoControllo() override {
        if (a_) a_->ferma();
    }
    void avvia(const Regola& regola, InterfaceInfo interfacce) override {
        AscoltatoreControllo::Durate durate;
        regola(durate);
        a_ = AscoltatoreControllo::crea(durate);
        a_->identita = Crypto::SigningKey::generate();
        a_->interfacce = std::move(interfacce);
        a_->schermoMio({1440, 900});
        a_->suRichiesta = [this](const std::string&, const std::vector<std::uint8_t>&, const std::string&,
                                 AscoltatoreControllo::Risposta risposta) {
            domanda([risposta](Scelta s) { risposta(s == Scelta::si); });
        };
        a_->suErrore = [this](const std::string& testo) { detti.push_back(testo); };
        a_->suRichiestaDecaduta = [this] { ++decadute; };
        a_->suCanale = [](std::shared_ptr<CanaleControllo> canale) { canale->chiudi("fine della prova"); };
        a_->avvia();
    }
    std::uint16_t porta() const override { return a_->porta(); }
    bool occupato() const override { return a_->occupato(); }
    void occupato(bool valore) override { a_->occupato(valore); }
    void ferma() override { a_->ferma(); }
    void riavvia() override {
        a_->ferma();
        a_->avvia();
    }
    std::weak_ptr<void> rilascia() override {
        std::weak_ptr<void> resto = a_;
        a_.reset();
        return resto;
    }
    void blocca(const Crypto::SigningKey& chi) override {
        AutorizzazioniControllo::ricorda(chi.publicKey(), "Chiamante finto", DecisioneControllo::bloccato);
    }
    void dimentica() override { AutorizzazioniControllo::dimenticaTutte(); }
    Chiamata::Saluta saluta() const override {
        return [](int fd, const Crypto::SigningKey& identita, const std::function<void()>& pausa,
                  const std::function<void(int, Cifratura&)>& poi) {
            Cifratura cifra;
            std::array<std::uint8_t, Saluto::lunghezza> suo{};
            std::array<std::uint8_t, Saluto::lunghezzaChiave> sua{};
            const auto mia = cifra.chiavePubblica();
            if (!Presa::scriviTutto(fd, salutoControllo(cifra)) || !Presa::leggiTutto(fd, suo) ||
                !Presa::scriviTutto(fd, mia) || !Presa::leggiTutto(fd, sua))
                return;
            try {
                cifra.deriva(sua);
                Chiamante::riceviSigillato(fd, cifra, std::chrono::steady_clock::now() + 10s);
            } catch (const std::exception&) {
                return;
            }
            if (pausa) pausa();
            const auto pubblica = identita.publicKey();
            const auto firma = identita.sign(IdentitaControllo::resoconto(mia, sua));
            const Contenuto propria{Contenuto::Identita{
                {pubblica.begin(), pubblica.end()}, {firma.begin(), firma.end()}, "Chiamante finto"}};
            if (Chiamante::mandaSigillato(fd, cifra, propria)) poi(fd, cifra);
        };
    }
    std::optional<Motivo> motivo(const Messaggio& risposta) const override {
        if (risposta.giu == 1) return std::nullopt;
        switch (risposta.codice) {
        case Saluto::nessunaRisposta:
            return Motivo::scaduta;
        case Saluto::rifiutato:
            return Motivo::annullata;
        case Saluto::occupato:
            return risposta.flag > 0 ? Motivo::raffreddamento : Motivo::occupato;
        default:
            return Motivo::rifiutata;
        }
    }

  private:
    std::shared_ptr<AscoltatoreControllo> a_;
};

struct Ascoltatore {
    const char* nome;
    std::unique_ptr<Lato> (*crea)();
};

const Ascoltatore schermo{"Schermo", [] { return std::unique_ptr<Lato>(new LatoSchermo); }};
const Ascoltatore controllo{"Controllo", [] { return std::unique_ptr<Lato>(new LatoControllo); }};

std::string nomeDi(const testing::TestParamInfo<Ascoltatore>& info) {
    return info.param.nome;
}

// A listener on loopback; each caller comes from 127.0.0.5.
class Ascoltatori : public testing::TestWithParam<Ascoltatore> {
  public:
    void avvia(const Regola& regola = [](Accoglienza::Limiti&) {}) {
        lato->dimentica();
        lato->avvia(
            [&](Accoglienza::Limiti& limiti) {
                limiti.adesso = orologio.funzione();
                regola(limiti);
            },
            InterfaceInfo::system());
    }
    void TearDown() override {
        chiamate.clear();
        lato->dimentica();
    }
    Chiamata& chiama(bool pausa = false) {
        const int fd = TestControllo::connetti(lato->porta(), fonte);
        chiamate.push_back(
            std::make_unique<Chiamata>(fd, lato->saluta(), Crypto::SigningKey::generate(), pausa));
        return *chiamate.back();
    }
    // The request before the owner, once it is there.
    bool chiesta(std::size_t quante = 1) {
        return aspetta([&] { return lato->domande.size() >= quante; });
    }
    // Whether a new request from the same address is held back, told to
    // wait `attesa` seconds without anyone asked; one that is asked is declined.
    void provaTrattenuta(bool trattenuta, std::uint32_t attesa) {
        const auto domandePrima = lato->domande.size();
        auto& prova = chiama();
        ASSERT_TRUE(aspetta([&] { return lato->domande.size() > domandePrima || prova.finita(); }));
        if (lato->domande.size() > domandePrima) {
            EXPECT_FALSE(trattenuta) << "asked again, not held back";
            lato->domande.back()(Lato::Scelta::no);
            ASSERT_TRUE(prova.risposta());
            EXPECT_EQ(lato->motivo(*prova.risposta()), Motivo::rifiutata);
            return;
        }
        EXPECT_TRUE(trattenuta) << "held back, not asked";
        const auto risposta = prova.risposta();
        ASSERT_TRUE(risposta);
        EXPECT_EQ(lato->motivo(*risposta), Motivo::raffreddamento) << "wait, not busy";
        EXPECT_EQ(risposta->flag, attesa) << "the seconds to wait";
    }

    const char* const fonte = "127.0.0.5";
    Orologio orologio;
    std::unique_ptr<Lato> lato = GetParam().crea();
    std::vector<std::unique_ptr<Chiamata>> chiamate;
};

TEST_P(Ascoltatori, ASourceIsHeldBackOnlyAfterAPanelShownForNothingAndIsToldToWait) {
    struct Caso {
        const char* nome;
        std::function<void(Ascoltatori&)> prima; // what the address's requests went through
        bool trattenuta;
        std::chrono::milliseconds perDecidere = 20s;
    };
    const auto chiestaE = [](Ascoltatori& t, const std::function<void(Chiamata&)>& poi) {
        auto& chiamata = t.chiama();
        ASSERT_TRUE(t.chiesta(t.lato->domande.size() + 1));
        poi(chiamata);
        ASSERT_TRUE(aspetta([&] { return !t.lato->occupato(); })) << "the request ended";
    };
    const auto riaggancia = [&](Ascoltatori& t) { chiestaE(t, [](Chiamata& c) { c.riaggancia(); }); };
    const std::vector<Caso> casi = {
        {"the owner answered while being asked",
         [](Ascoltatori& t) {
             t.lato->subito = Lato::Scelta::occupato;
             EXPECT_TRUE(t.chiama().risposta());
             t.lato->subito.reset();
         },
         false},
        {"declined on screen",
         [&](Ascoltatori& t) { chiestaE(t, [&](Chiamata&) { t.lato->domande.back()(Lato::Scelta::no); }); },
         true},
        {"lapsed on screen",
         [&](Ascoltatori& t) { chiestaE(t, [](Chiamata& c) { EXPECT_TRUE(c.risposta()); }); }, true, 300ms},
        {"its caller hung up once", riaggancia, false},
        {"its listener stopped under it",
         [&](Ascoltatori& t) {
             chiestaE(t, [&](Chiamata& c) {
                 t.lato->ferma();
                 EXPECT_TRUE(c.risposta());
             });
             t.lato->riavvia();
         },
         false},
        {"its caller hung up twice within ten minutes",
         [&](Ascoltatori& t) {
             riaggancia(t);
             t.orologio.avanza(300);
             riaggancia(t);
         },
         true},
        {"its caller hung up twice, ten minutes apart",
         [&](Ascoltatori& t) {
             riaggancia(t);
             t.orologio.avanza(601);
             riaggancia(t);
         },
         false},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        chiamate.clear();
        lato = GetParam().crea();
        avvia([&](Accoglienza::Limiti& limiti) { limiti.perDecidere = caso.perDecidere; });
        caso.prima(*this);
        provaTrattenuta(caso.trattenuta, 10);
        chiamate.clear();
    }
}

TEST_P(Ascoltatori, AHandshakeUnderWayHoldsTheListenerOnlyWeakly) {
    avvia();
    const int fd = TestControllo::connetti(lato->porta(), fonte);
    // A first byte starts the handshake, which then waits for the rest of the hello.
    ASSERT_EQ(::send(fd, "K", 1, MSG_NOSIGNAL), 1);
    pollfd voce{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&voce, 1, 10'000), 1) << "the listener's hello";
    const auto porta = lato->porta();
    const auto resto = lato->rilascia();
    EXPECT_TRUE(aspetta([&] { return resto.expired(); }, 3s)) << "gone while the handshake still waits";
    // Nothing of it listens either.
    const auto rifiutata = [porta] {
        const int prova = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in verso{};
        verso.sin_family = AF_INET;
        verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        verso.sin_port = htons(porta);
        const bool no = ::connect(prova, reinterpret_cast<sockaddr*>(&verso), sizeof verso) != 0;
        ::close(prova);
        return no;
    };
    EXPECT_TRUE(aspetta(rifiutata, 3s));
    ::close(fd);
}

TEST_P(Ascoltatori, ARequestFinishingAfterTheFeatureWasSwitchedOffIsAnsweredNoWithoutAsking) {
    avvia();
    auto& chiamata = chiama(true);
    ASSERT_TRUE(aspetta([&] { return chiamata.inPausa(); })) << "half-way through its handshake";
    lato->ferma();
    chiamata.prosegui();
    const auto risposta = chiamata.risposta();
    ASSERT_TRUE(risposta);
    EXPECT_EQ(lato->motivo(*risposta), Motivo::rifiutata);
    finoAdOra();
    EXPECT_TRUE(lato->domande.empty());
    EXPECT_TRUE(aspetta([&] { return !lato->occupato(); }));
}

TEST_P(Ascoltatori, AQuestionOnScreenWhenTheFeatureIsSwitchedOffIsAnsweredNoAndItsPanelClosed) {
    avvia();
    auto& chiamata = chiama();
    ASSERT_TRUE(chiesta());
    lato->ferma();
    const auto risposta = chiamata.risposta();
    ASSERT_TRUE(risposta) << "answered without the owner";
    EXPECT_EQ(lato->motivo(*risposta), Motivo::rifiutata);
    EXPECT_TRUE(aspetta([&] { return lato->decadute == 1; }));
    // The owner's later yes goes nowhere.
    lato->domande.back()(Lato::Scelta::si);
    finoAdOra();
    EXPECT_TRUE(aspetta([&] { return !lato->occupato(); }));
}

INSTANTIATE_TEST_SUITE_P(EntrambiGliAscoltatori, Ascoltatori, testing::Values(schermo, controllo), nomeDi);

// A listener whose fixture calls one of its two cables Wi-Fi (see TwoCables),
// met from the other namespace: by the cable at 10.77.1.1, by Wi-Fi at
// 10.77.2.1.
class AscoltatoriSuDueCavi : public testing::TestWithParam<Ascoltatore> {
  public:
    void SetUp() override {
        if (!cavi.skipReason.empty()) GTEST_SKIP() << cavi.skipReason;
        fixture.link(InterfaceFixture::hardware(cavi.cableListener, "e1000e"));
        fixture.link(InterfaceFixture::wireless(cavi.wifiListener));
        fixture.address(cavi.cableListener, cavi.cableAddress);
        fixture.address(cavi.wifiListener, cavi.wifiAddress);
    }
    void TearDown() override {
        chiamate.clear();
        if (lato) lato->dimentica();
    }
    void avvia(const Regola& regola) {
        lato = GetParam().crea();
        lato->dimentica();
        inNetworkNamespace(cavi.listener, [&] {
            lato->avvia(
                [&](Accoglienza::Limiti& limiti) {
                    limiti.adesso = orologio.funzione();
                    regola(limiti);
                },
                fixture.info());
        });
    }
    // A connection to the listener's cable address, by the cable or, when
    // not bound to it, by the route, which takes Wi-Fi.
    int connetti(bool perCavo) {
        int fd = -1;
        inNetworkNamespace(cavi.caller, [&] {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (perCavo)
                ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, cavi.cableCaller.c_str(),
                             cavi.cableCaller.size());
            sockaddr_in verso{};
            verso.sin_family = AF_INET;
            verso.sin_port = htons(lato->porta());
            ::inet_pton(AF_INET, cavi.cableAddress.c_str(), &verso.sin_addr);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0) << errno;
        });
        return fd;
    }
    // Sends `byte` and waits until the listener closes.
    void chiusaDopo(int fd, std::span<const std::uint8_t> byte) {
        EXPECT_TRUE(Presa::scriviTutto(fd, byte));
        EXPECT_TRUE(chiusa(fd, 10s));
        ::close(fd);
    }
    Chiamata& chiama(const Crypto::SigningKey& identita) {
        auto fd = connetti(true);
        chiamate.push_back(std::make_unique<Chiamata>(fd, lato->saluta(),
                                                      *Crypto::SigningKey::fromRaw(identita.rawPrivate())));
        return *chiamate.back();
    }

    TwoCables cavi{77};
    InterfaceFixture fixture;
    Orologio orologio;
    std::unique_ptr<Lato> lato;
    std::vector<std::unique_ptr<Chiamata>> chiamate;
};

TEST_P(AscoltatoriSuDueCavi, EachRefusalIsToldOncePerAddressPerMinute) {
    struct Caso {
        const char* nome;
        std::function<void(AscoltatoriSuDueCavi&, const Crypto::SigningKey&)> prepara;
        // One connection of this kind, to its end.
        std::function<void(AscoltatoriSuDueCavi&, const Crypto::SigningKey&)> una;
    };
    const auto risposta = [](Motivo atteso) {
        return [atteso](AscoltatoriSuDueCavi& t, const Crypto::SigningKey& chi) {
            auto& chiamata = t.chiama(chi);
            const auto letta = chiamata.risposta();
            ASSERT_TRUE(letta);
            EXPECT_EQ(t.lato->motivo(*letta), atteso);
            t.chiamate.clear();
        };
    };
    const auto niente = [](AscoltatoriSuDueCavi&, const Crypto::SigningKey&) {};
    const std::vector<Caso> casi = {
        {"blocked", [](auto& t, const auto& chi) { t.lato->blocca(chi); }, risposta(Motivo::rifiutata)},
        {"over Wi-Fi", niente,
         [](auto& t, const auto&) {
             const std::uint8_t primo = 'K';
             t.chiusaDopo(t.connetti(false), std::span(&primo, 1));
         }},
        {"busy", [](auto& t, const auto&) { t.lato->occupato(true); }, risposta(Motivo::occupato)},
        {"a failed hello", niente,
         [](auto& t, const auto&) {
             const std::array<std::uint8_t, Saluto::lunghezza> storto{};
             t.chiusaDopo(t.connetti(true), storto);
         }},
        {"held back",
         [](auto& t, const auto& chi) {
             auto& prima = t.chiama(chi);
             ASSERT_TRUE(aspetta([&] { return t.lato->domande.size() == 1; }));
             t.lato->domande.back()(Lato::Scelta::no);
             EXPECT_TRUE(prima.risposta());
             t.chiamate.clear();
         },
         risposta(Motivo::raffreddamento)},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        CapturedLog log;
        avvia([](Accoglienza::Limiti& limiti) {
            // Held back longer than the test's minute and a bit.
            limiti.raffreddamento = limiti.raffreddamentoMassimo = 600s;
        });
        const auto chi = Crypto::SigningKey::generate();
        caso.prepara(*this, chi);
        finoAdOra();
        // The notices and the log lines about the caller's addresses.
        const auto detti = [&, prima = lato->detti.size()] {
            std::size_t righe = 0;
            for (const auto& riga : log.lines())
                righe += riga.find("10.77.") != std::string::npos;
            return lato->detti.size() - prima + righe;
        };
        const auto righePrima = detti();
        caso.una(*this, chi);
        finoAdOra();
        const auto unaVolta = detti() - righePrima;
        EXPECT_GE(unaVolta, 1u) << "the first is told";
        for (int i = 1; i < 20; ++i) {
            orologio.avanza(2); // 20 within 40 s
            caso.una(*this, chi);
        }
        finoAdOra();
        EXPECT_EQ(detti() - righePrima, unaVolta) << "19 more within the minute are not";
        orologio.avanza(61 - 38);
        caso.una(*this, chi);
        finoAdOra();
        EXPECT_EQ(detti() - righePrima, 2 * unaVolta) << "a minute after the first, one is again";
        lato.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(EntrambiGliAscoltatori, AscoltatoriSuDueCavi, testing::Values(schermo, controllo),
                         nomeDi);

} // namespace
} // namespace orvanto
