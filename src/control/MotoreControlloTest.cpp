#include "control/MotoreControllo.hpp"

#include "control/Attuatore.hpp"
#include "control/Intercettatore.hpp"
#include "control/MessaggiDiProva.hpp"
#include "control/ScopertaControllo.hpp"
#include "control/TendinaRegistrata.hpp"
#include "control/TestMotoreControllo.hpp"
#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/SondaDiProva.hpp"
#include "peer/AscoltatoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/ErroreControllo.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "platform/clipboard/FakeClipboard.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/discovery/DirectoryDiProva.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/input/FakeActiveWindow.hpp"
#include "platform/input/FakeRawInput.hpp"
#include "platform/input/RecordingEventPoster.hpp"
#include "platform/input/RecordingEventTap.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "support/CapturedLog.hpp"
#include "support/RerunTest.hpp"
#include "support/Sanitizers.hpp"
#include "support/TemporaryFolder.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvanto {
namespace {

using testing::ElementsAre;
using Caso = StatoPonte::Caso;

// The process's main queue, where channels post, belongs to the test thread;
// the identity a dial presents and the remembered answers are the test's own.
const bool preparato = TestControllo::preparaProcesso();

// Discovery as the engine sees it: what it was asked, in order.
struct ScopertaFinta final : MotoreControllo::Scoperta {
    std::vector<std::string>* chiamate;
    bool annunciaRiesce = true;
    Collegamenti collegamenti;

    explicit ScopertaFinta(std::vector<std::string>* chiamate) : chiamate(chiamate) {}
    void collega(Collegamenti c) override { collegamenti = std::move(c); }
    bool annuncia(std::uint16_t porta, bool wifi) override {
        chiamate->push_back("annuncia " + std::to_string(porta != 0) + " " + std::to_string(wifi));
        return annunciaRiesce;
    }
    void ritira() override { chiamate->push_back("ritira"); }
    void cerca() override { chiamate->push_back("cerca"); }
    void ferma() override { chiamate->push_back("ferma"); }
    void rifaiStrade() override { chiamate->push_back("rifaiStrade"); }
    void riavviaRicerca() override { chiamate->push_back("riavviaRicerca"); }
    bool firmaCambiata(bool) const override { return false; }
    void rinfrescaTXT(bool) override { chiamate->push_back("rinfrescaTXT"); }
    void ricomincia() override { chiamate->push_back("ricomincia"); }
    void dopoCambioCavo() override { chiamate->push_back("dopoCambioCavo"); }
    void rileggiTutti() override { chiamate->push_back("rileggiTutti"); }
    void verifica(const std::string& servizio, bool rileggiPrima,
                  std::function<void(const std::optional<MacDaComandare>&)> risposta) override {
        chiamate->push_back("verifica " + servizio + (rileggiPrima ? " di nuovo" : ""));
        if (risposta) risposte.push_back(std::move(risposta));
    }

    // The answers discovery owes, in the order they were asked for.
    std::vector<std::function<void(const std::optional<MacDaComandare>&)>> risposte;
};

struct Riga {
    std::string testo; // without the time
    Tono tono;
    bool operator==(const Riga&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Riga& r) {
    return os << r.testo << " (" << int(r.tono) << ")";
}

// One engine on its own main queue and clock, settings in a temporary
// folder, the interfaces of a fixture, a real listener, fake discovery (or
// the real one over an in-process directory) and monitors, the real
// clipboard watch over an in-memory clipboard.
class Banco {
  public:
    enum class Rete { cavo, soloWiFi, cavoEWiFi, niente };
    enum class Scoperta { finta, vera };

    explicit Banco(Rete rete = Rete::cavo, Scoperta tipo = Scoperta::finta) : tipoScoperta_(tipo) {
        if (rete == Rete::cavo || rete == Rete::cavoEWiFi) {
            fixture_.link(InterfaceFixture::hardware("eth0", "e1000e"));
            collega("eth0", "10.9.0.2");
        }
        if (rete == Rete::soloWiFi || rete == Rete::cavoEWiFi) {
            fixture_.link(InterfaceFixture::wireless("wlan0"));
            collega("wlan0", "192.168.7.20");
        }
    }

    template <class Motore = MotoreControllo>
    std::shared_ptr<Motore> crea(const std::function<void(MotoreControllo::Ambiente&)>& adatta = {}) {
        MotoreControllo::Ambiente a;
        a.principale = &principale;
        a.deposito = deposito.get();
        a.interfacce = interfacce();
        a.notifiche = &notifiche;
        a.lockdown = [this] { return lockdown.load(); };
        a.uptime = [this] { return uptime.load(); };
        a.nomeDelMac = [] { return std::string("Banco di Prova"); };
        a.console = [this](const std::string& riga) { console.push_back(riga); };
        a.monitor = [this] {
            ++monitorChiesti;
            if (primaDelleFinestre) primaDelleFinestre();
            return monitor;
        };
        a.creaAscoltatore = [this] {
            ++ascoltatoriCreati;
            auto ascoltatore = AscoltatoreControllo::crea();
            // An identity of its own: a dial of this process is no call to itself.
            ascoltatore->identita = Crypto::SigningKey::generate();
            return ascoltatore;
        };
        a.creaScoperta = [this]() -> std::unique_ptr<MotoreControllo::Scoperta> {
            if (tipoScoperta_ == Scoperta::vera)
                return MotoreControllo::Scoperta::di([this] { return vera(); });
            auto s = std::make_unique<ScopertaFinta>(&scoperta);
            finta = s.get();
            return s;
        };
        a.creaAppunti = [this] {
            return MotoreControllo::Appunti::su(
                [this] {
                    ++appuntiAperti;
                    return appunti;
                },
                principale);
        };
        a.chiama = [this](MacDaComandare mac, std::shared_ptr<ChiamataInCorso> chiamata,
                          std::function<void(std::string)> suCodice, Chiamante::Completamento completamento,
                          DimensioneSchermo schermo) {
            composte.push_back({std::move(mac), std::move(chiamata), std::move(suCodice),
                                std::move(completamento), schermo});
        };
        if (adatta) adatta(a);
        auto creato = Motore::crea(std::move(a));
        creato->suRegistro = [this](const std::string& riga, Tono tono) {
            righe.push_back({riga.substr(10), tono});
        };
        creato->suStato = [this](const StatoPonte& s) { stati.push_back(s); };
        creato->suElenco = [this](const std::vector<MacDaComandare>& e) { elenchi.push_back(e.size()); };
        motore = creato;
        return creato;
    }

    void scarica() { principale.drain(); }
    // The interfaces as they are at each reading: the engine sees a change
    // made between two ticks of its watch.
    InterfaceInfo interfacce() const { return fixture_.liveInfo(); }
    // A wired interface that appears; plugging a cable gives it its address.
    void nuovoCavo(const std::string& nome) { fixture_.link(InterfaceFixture::hardware(nome, "e1000e")); }
    void collega(const std::string& nome, const std::string& ip) { fixture_.plug(nome, ip); }
    void scollega(const std::string& nome) { fixture_.unplug(nome); }
    // Runs what is due after `quanto` and what that posts in turn.
    void avanza(Clock::Duration quanto) {
        orologio.advance(quanto);
        for (int giro = 0; giro < 4; ++giro)
            principale.drain();
    }
    bool aspetta(const std::function<bool()>& fatto) {
        return principale.runUntil(fatto, std::chrono::seconds(15));
    }
    // Races still held by the probe's script are let go, so that none
    // outlives the engine's discovery.
    ~Banco() {
        copione->sblocca();
        motore.reset();
        EXPECT_TRUE(GlobalQueue::waitIdle(std::chrono::seconds(10)));
    }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("controllo", cartella.path());
    std::atomic<bool> lockdown{false};
    std::atomic<double> uptime{1000.0};
    std::shared_ptr<FakeDisplays> monitor = std::make_shared<FakeDisplays>();
    DirectoryDiProva directory{principale};
    std::shared_ptr<Copione> copione = std::make_shared<Copione>();
    int scoperteCreate = 0;
    std::shared_ptr<FakeClipboard> appunti = std::make_shared<FakeClipboard>();
    int appuntiAperti = 0;
    int monitorChiesti = 0;
    // Runs when the engine asks for the monitors, just before it opens its port.
    std::function<void()> primaDelleFinestre;
    int ascoltatoriCreati = 0;
    std::vector<std::string> scoperta;
    ScopertaFinta* finta = nullptr;
    // A dial held by the fake dialler: the test answers for the peer.
    struct Composta {
        MacDaComandare mac;
        std::shared_ptr<ChiamataInCorso> chiamata;
        std::function<void(std::string)> suCodice;
        Chiamante::Completamento completamento;
        DimensioneSchermo schermo;
    };
    std::vector<Composta> composte;
    std::vector<std::string> console;
    std::vector<Riga> righe;
    std::vector<StatoPonte> stati;
    std::vector<std::size_t> elenchi;
    NotificationCenter notifiche;
    std::shared_ptr<MotoreControllo> motore;

  private:
    std::shared_ptr<ScopertaControllo> vera() {
        ++scoperteCreate;
        const auto info = interfacce();
        return ScopertaControllo::crea(
            directory, principale,
            {.nomeDelComputer = [] { return std::string("Banco di Prova"); },
             .cablate = [info] { return InterfacceCavo::cablate(info); },
             .primaWiFi = [info] { return InterfacceCavo::primaWiFi(info); },
             .sonda = [c = copione](const InterfacciaCavo& propria, const Candidato& candidato, int,
                                    std::int32_t attesaMs) { return c->sonda(propria, candidato, attesaMs); },
             .registra = {}});
    }

    Scoperta tipoScoperta_;
    InterfaceFixture fixture_;
};

Riga riga(std::string_view chiave, Tono tono = Tono::normale) {
    return {L10n::text(chiave), tono};
}

// Whether a socket listens on the port: a second one cannot bind it. (Asked
// without connecting, so no work reaches the listener's threads.)
bool portaTenuta(std::uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_port = htons(porta);
    indirizzo.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool tenuta =
        ::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return tenuta;
}

TEST(MotoreControllo, unMotoreNuovoNonApreNullaEDiceSpento) {
    Banco b;
    auto m = b.crea();
    EXPECT_EQ(m->stato(), StatoPonte::spento());
    EXPECT_TRUE(m->trovati().empty());
    EXPECT_TRUE(m->vuoleAcceso());
    EXPECT_FALSE(m->wifiAmmesso());
    EXPECT_FALSE(m->acceso());
    EXPECT_FALSE(m->inSessione());
    EXPECT_EQ(m->sessioneAttuale(), std::nullopt);
    // No X server asked, no discovery call, no port held.
    EXPECT_EQ(b.monitorChiesti, 0);
    EXPECT_TRUE(b.scoperta.empty());
    EXPECT_EQ(b.ascoltatoriCreati, 1);
    EXPECT_EQ(b.appuntiAperti, 0);
    b.scarica();
    EXPECT_TRUE(b.stati.empty());
}

TEST(MotoreControllo, impostazioniLetteComeIlDepositoLeTiene) {
    Banco b;
    auto m = b.crea();
    b.deposito->set("controllo.automatico", "no");
    b.deposito->set("controllo.appunti", 0);
    EXPECT_TRUE(m->automatico());
    EXPECT_TRUE(m->condividiAppunti());
    b.deposito->set("controllo.automatico", false);
    b.deposito->set("controllo.appunti", false);
    EXPECT_FALSE(m->automatico());
    EXPECT_FALSE(m->condividiAppunti());

    b.deposito->set("controllo.wifi", true);
    EXPECT_TRUE(m->wifiAmmesso());
    b.lockdown = true;
    EXPECT_FALSE(m->wifiAmmesso());
}

struct Accensione {
    Banco::Rete rete;
    bool wifi;
    bool lockdown;
    bool annunciaRiesce;
    Caso atteso;
    std::string chiave;
};

class Accendi : public testing::TestWithParam<Accensione> {};

TEST_P(Accendi, statoERigaSecondoReteWiFiELockdown) {
    const auto& c = GetParam();
    Banco b(c.rete);
    b.deposito->set("controllo.wifi", c.wifi);
    b.lockdown = c.lockdown;
    auto m = b.crea();
    b.finta->annunciaRiesce = c.annunciaRiesce;
    m->accendi();
    b.scarica();

    EXPECT_EQ(m->stato().caso, c.atteso);
    ASSERT_EQ(b.righe.size(), 1u);
    if (c.atteso == Caso::inAscolto) // its arguments are checked below
        EXPECT_THAT(b.righe[0].testo, testing::StartsWith(L10n::text(c.chiave).substr(0, 12)));
    else
        EXPECT_EQ(b.righe[0], riga(c.chiave));
    ASSERT_EQ(b.stati.size(), 1u);
    EXPECT_EQ(b.stati[0], m->stato());
    if (c.atteso == Caso::inAscolto) {
        EXPECT_TRUE(m->acceso());
        EXPECT_TRUE(portaTenuta(m->stato().porta));
        EXPECT_THAT(
            b.scoperta,
            ElementsAre(testing::StartsWith("annuncia 1 " + std::to_string(c.wifi && !c.lockdown)), "cerca"));
        EXPECT_EQ(b.monitorChiesti, 1);
        EXPECT_EQ(m->ricercaDa(), b.orologio.now());
    } else {
        EXPECT_FALSE(m->acceso());
        EXPECT_EQ(m->ricercaDa(), std::nullopt);
    }
}

// The assistants' actions give a discovery just begun a moment to find a
// computer named: the time it began goes when the engine is switched off.
TEST(MotoreControllo, laRicercaTieneQuandoECominciataFinoAlloSpegnimento) {
    Banco b;
    auto m = b.crea();
    m->accendi();
    const auto inizio = b.orologio.now();
    b.orologio.advance(std::chrono::seconds(3));
    b.scarica();
    EXPECT_EQ(m->ricercaDa(), inizio);
    m->spegni();
    b.scarica();
    EXPECT_EQ(m->ricercaDa(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, Accendi,
    testing::Values(
        Accensione{Banco::Rete::cavo, false, false, true, Caso::inAscolto, "pcl.acceso.porta.annuncio"},
        Accensione{Banco::Rete::cavoEWiFi, true, false, true, Caso::inAscolto, "pcl.acceso.porta.annuncio"},
        Accensione{Banco::Rete::soloWiFi, true, false, true, Caso::inAscolto, "pcl.acceso.porta.annuncio"},
        Accensione{Banco::Rete::soloWiFi, false, false, true, Caso::senzaCavo,
                   "pcl.nessun.cavo.funzione.accende"},
        Accensione{Banco::Rete::soloWiFi, true, true, true, Caso::senzaCavo,
                   "pcl.nessun.cavo.funzione.accende"},
        Accensione{Banco::Rete::niente, true, false, true, Caso::senzaCavo, "pcl.nessun.cavo.nessun.cosa"},
        Accensione{Banco::Rete::niente, false, false, true, Caso::senzaCavo,
                   "pcl.nessun.cavo.funzione.accende"},
        Accensione{Banco::Rete::cavo, false, false, false, Caso::senzaCavo,
                   "pcl.riesco.annunciarmi.cavo.scollegato"}));

TEST(MotoreControllo, accesoSulCavoDiceInterfacciaIndirizzoPortaENome) {
    Banco b(Banco::Rete::cavoEWiFi);
    b.deposito->set("controllo.wifi", true);
    auto m = b.crea();
    m->accendi();
    b.scarica();
    const auto porta = m->stato().porta;
    EXPECT_THAT(b.righe, ElementsAre(Riga{L10n::format("pcl.acceso.porta.annuncio",
                                                       {"Ethernet (eth0)", "10.9.0.2", std::to_string(porta),
                                                        "Banco di Prova"}),
                                          Tono::normale}));
    EXPECT_EQ(m->stradaDaMostrare(), "Ethernet (eth0)");
    // Discovery offers the wire, then Wi-Fi while it is allowed.
    auto ammesse = b.finta->collegamenti.interfacceAmmesse();
    ASSERT_EQ(ammesse.size(), 2u);
    EXPECT_EQ(ammesse[0].bsd, "eth0");
    EXPECT_EQ(ammesse[1].bsd, "wlan0");
    b.lockdown = true;
    EXPECT_EQ(b.finta->collegamenti.interfacceAmmesse().size(), 1u);
    EXPECT_FALSE(b.finta->collegamenti.inPausa());
}

TEST(MotoreControllo, unAnnuncioFallitoRichiudeLaPorta) {
    Banco b;
    auto m = b.crea();
    b.finta->annunciaRiesce = false;
    m->accendi();
    EXPECT_FALSE(m->acceso());
    EXPECT_EQ(m->stato(), StatoPonte::senzaCavo());
}

// Run again in a child process, whose descriptors run out just before the
// listener opens its socket.
TEST(MotoreControllo, unaPortaCheNonSiApreLasciaSpentoEDiceIlPerche) {
#if defined(ORVANTO_ADDRESS_SANITIZER)
    // UndefinedBehaviorSanitizer, built in with it here, opens a pipe of its own.
    GTEST_SKIP() << "UndefinedBehaviorSanitizer needs descriptors of its own; ThreadSanitizer runs it";
#endif
    if (!std::getenv("ORVANTO_SENZA_DESCRITTORI"))
        return rerunCurrentTest({}, {"ORVANTO_SENZA_DESCRITTORI=1"});
    Banco b;
    auto m = b.crea();
    const Riga attesa{
        L10n::format("pcl.riesco.accendere", {ErroreControllo::socket("socket()", EMFILE).descrizione()}),
        Tono::normale};
    rlimit limite{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limite), 0);
    limite.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limite), 0);
    std::vector<int> riempitivi;
    b.primaDelleFinestre = [&] {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            riempitivi.push_back(fd);
    };
    m->accendi();
    for (const int fd : riempitivi)
        ::close(fd);
    b.scarica();
    EXPECT_FALSE(riempitivi.empty());
    EXPECT_FALSE(m->acceso());
    EXPECT_THAT(b.stati, ElementsAre(StatoPonte::spento()));
    EXPECT_THAT(b.righe, ElementsAre(attesa));
    EXPECT_TRUE(b.scoperta.empty());
}

TEST(MotoreControllo, accendiGiaAccesoTieneLaPortaENonScriveNulla) {
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto m = b.crea();
    m->accendi();
    m->spegni(); // forced off: the intent stays
    EXPECT_TRUE(m->vuoleAcceso());
    m->spegniDaUtente();
    EXPECT_FALSE(m->vuoleAcceso());
    m->accendi();
    b.scarica();
    const auto righePrima = b.righe.size();
    const auto portaNuova = m->stato().porta;
    EXPECT_NE(portaNuova, 0);

    m->accendi();
    EXPECT_TRUE(m->vuoleAcceso());
    m->registra("segno", Tono::normale);
    b.scarica();
    EXPECT_EQ(m->stato().porta, portaNuova);
    ASSERT_EQ(b.righe.size(), righePrima + 1);
    EXPECT_EQ(b.righe.back().testo, "segno");
}

TEST(MotoreControllo, spegniAncheDaSpentoPubblicaElencoVuotoESpento) {
    Banco b;
    auto m = b.crea();
    m->spegni();
    b.scarica();
    EXPECT_THAT(b.elenchi, ElementsAre(0u));
    EXPECT_THAT(b.stati, ElementsAre(StatoPonte::spento()));
    EXPECT_THAT(b.scoperta, ElementsAre("ritira", "ferma"));
}

TEST(MotoreControllo, spegniChiudeLaPortaERitiraLAnnuncio) {
    Banco b;
    auto m = b.crea();
    m->accendi();
    const auto porta = m->stato().porta;
    m->spegni();
    EXPECT_FALSE(m->acceso());
    EXPECT_FALSE(portaTenuta(porta));
    EXPECT_THAT(b.scoperta, ElementsAre(testing::StartsWith("annuncia"), "cerca", "ritira", "ferma"));
    EXPECT_EQ(m->stato(), StatoPonte::spento());
}

TEST(MotoreControllo, nessunaPubblicazioneDentroLOperazione) {
    Banco b;
    auto m = b.crea();
    int osservati = 0;
    m->suCambiamento["riga"] = [&] { ++osservati; };
    m->accendi();
    m->spegni();
    EXPECT_TRUE(b.stati.empty());
    EXPECT_EQ(osservati, 0);
    b.scarica();
    ASSERT_EQ(b.stati.size(), 2u);
    EXPECT_EQ(b.stati[0].caso, Caso::inAscolto);
    EXPECT_EQ(b.stati[1], StatoPonte::spento());
    // Two state publications and the emptied list.
    EXPECT_EQ(osservati, 3);
}

TEST(MotoreControllo, unOsservatoreSiTogliePureMentreVieneAvvisato) {
    Banco b;
    auto m = b.crea();
    std::vector<std::string> avvisati;
    m->suCambiamento["a"] = [&] {
        avvisati.push_back("a");
        m->suCambiamento.erase("b");
    };
    m->suCambiamento["b"] = [&] { avvisati.push_back("b"); };
    m->avvisaElenco(false);
    m->avvisaElenco(false);
    b.scarica();
    EXPECT_THAT(avvisati, ElementsAre("a", "b", "a"));
}

TEST(MotoreControllo, pausaPerSchermoERipresa) {
    Banco b;
    auto m = b.crea();
    m->accendi();
    m->sospendiPerSchermo();
    EXPECT_TRUE(m->sospesoPerSchermo());
    EXPECT_FALSE(m->acceso());
    m->sospendiPerSchermo(); // once
    m->accendi();
    b.scarica();
    EXPECT_FALSE(m->acceso());
    EXPECT_EQ(m->stato(), StatoPonte::spento());
    ASSERT_GE(b.righe.size(), 2u);
    EXPECT_EQ(b.righe[b.righe.size() - 2], riga("pcl.estensione.schermo.corso.funzione"));
    EXPECT_EQ(b.righe.back(), riga("pcl.monitor.non.si.accende", Tono::avviso));
    EXPECT_EQ(b.stati.back(), StatoPonte::spento()); // republished, unchanged

    m->riprendiDopoSchermo();
    EXPECT_FALSE(m->sospesoPerSchermo());
    EXPECT_TRUE(m->acceso());
    EXPECT_EQ(m->stato().caso, Caso::inAscolto);
}

TEST(MotoreControllo, dopoLaPausaUnMotoreSpentoRestaSpento) {
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto m = b.crea();
    m->sospendiPerSchermo();
    m->riprendiDopoSchermo();
    EXPECT_FALSE(m->acceso());
    EXPECT_EQ(m->stato(), StatoPonte::spento());
}

TEST(MotoreControllo, lockdownSenzaSessioneScriveERicontrollaLaRete) {
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto m = b.crea();
    b.lockdown = true;
    m->lockdownCambiato();
    b.lockdown = false;
    m->lockdownCambiato();
    b.scarica();
    EXPECT_THAT(b.righe, ElementsAre(riga("pcl.lockdown.acceso"), riga("pcl.lockdown.spento")));
}

TEST(MotoreControllo, wifiVietatoMentreAccesoRiparteSulleReteAmmessa) {
    Banco b(Banco::Rete::soloWiFi);
    b.deposito->set("controllo.wifi", true);
    auto m = b.crea();
    m->accendi();
    ASSERT_TRUE(m->acceso());
    m->impostaWiFi(false);
    b.scarica();
    EXPECT_FALSE(m->acceso());
    EXPECT_EQ(m->stato(), StatoPonte::senzaCavo());
    EXPECT_FALSE(b.deposito->boolean("controllo.wifi"));
    EXPECT_EQ(b.righe[1], riga("pcl.consentito.serve.cavo"));
    EXPECT_EQ(b.righe.back(), riga("pcl.nessun.cavo.funzione.accende"));
}

TEST(MotoreControllo, impostazioniSalvateEScritte) {
    Banco b;
    auto m = b.crea();
    m->impostaAutomatico(false);
    m->impostaAppunti(false);
    m->impostaAppunti(true);
    b.scarica();
    EXPECT_FALSE(m->automatico());
    EXPECT_TRUE(m->condividiAppunti());
    EXPECT_THAT(b.righe, ElementsAre(riga("pcl.auto.spento"), riga("pcl.appunti.condivisi.spento"),
                                     riga("pcl.appunti.condivisi.acceso")));
}

TEST(MotoreControllo, grandezzaSchermoPrimarioPoiPrimoPoiRipiego) {
    Banco b;
    auto m = b.crea();
    EXPECT_EQ(m->grandezzaSchermo(), (DimensioneSchermo{1440, 900}));
    DisplayInfo a;
    a.id = 1;
    a.width = 1920;
    a.height = 1080;
    DisplayInfo p;
    p.id = 2;
    p.width = 2560;
    p.height = 1440;
    p.primary = true;
    b.monitor->set({a});
    EXPECT_EQ(m->grandezzaSchermo(), (DimensioneSchermo{1920, 1080}));
    b.monitor->set({a, p});
    EXPECT_EQ(m->grandezzaSchermo(), (DimensioneSchermo{2560, 1440}));
    b.monitor->failWith("nessun server");
    EXPECT_EQ(m->grandezzaSchermo(), (DimensioneSchermo{1440, 900}));
}

TEST(MotoreControllo, ilRinfrescoDiTrentaSecondiRifaLeStradeMentreAscolta) {
    Banco b;
    auto m = b.crea();
    m->accendi();
    b.scoperta.clear();
    b.orologio.advance(std::chrono::seconds(30));
    b.scarica();
    EXPECT_THAT(b.scoperta, ElementsAre("rifaiStrade", "riavviaRicerca"));
    m->spegni();
    b.scoperta.clear();
    b.orologio.advance(std::chrono::seconds(30));
    m->avvisaElenco(false); // a later item on the same queue
    b.scarica();
    EXPECT_TRUE(b.scoperta.empty());
}

// --- Over the real discovery ---

TxtRecord recordDelPari(std::initializer_list<std::pair<std::string, std::string>> voci) {
    TxtRecord txt;
    for (const auto& [chiave, valore] : voci)
        txt.items.push_back({chiave, TxtRecord::Bytes(valore.begin(), valore.end())});
    return txt;
}

TEST(MotoreControllo, accesoSiAnnunciaEUnPariAnnunciatoEntraTraITrovatiFinoAlRitiro) {
    Banco b(Banco::Rete::cavo, Banco::Scoperta::vera);
    b.copione->raggiungibili({"10.9.0.7"});
    auto pari = b.directory.publish(std::string(ScopertaControllo::tipo), "Studio", 4000,
                                    recordDelPari({{"ips", "eth:10.9.0.7"}, {"nome", "Studio di Anna"}}), {});
    auto m = b.crea();
    EXPECT_EQ(b.scoperteCreate, 0) << "no directory is used before a switch-on";

    m->accendi();
    EXPECT_EQ(b.directory.pubblicazioni, 2) << "the other computer's and ours";
    // Both services resolved: ours is recognised by its token and never listed.
    ASSERT_TRUE(b.aspetta([&] {
        return b.directory.risoluzioni >= 2 && b.directory.risoluzioniInVolo == 0 && !m->trovati().empty();
    }));
    ASSERT_EQ(m->trovati().size(), 1u);
    const auto studio = m->trovati()[0];
    EXPECT_EQ(studio.servizio, "Studio");
    EXPECT_EQ(studio.nome, "Studio di Anna");
    EXPECT_EQ(studio.porta, 4000);
    ASSERT_TRUE(studio.percorso);
    EXPECT_EQ(studio.percorso->sorgente, "10.9.0.2");
    EXPECT_EQ(studio.percorso->ip, "10.9.0.7");
    b.scarica();
    EXPECT_THAT(b.righe,
                testing::Contains(
                    Riga{L10n::format("pcl.trovato", {studio.descrizione(b.interfacce())}), Tono::normale}));
    EXPECT_THAT(b.elenchi, testing::Contains(1u));

    pari.reset();
    ASSERT_TRUE(b.aspetta([&] { return m->trovati().empty(); }));
    b.scarica();
    EXPECT_EQ(b.righe.back(),
              (Riga{L10n::format("pcl.raggiungibile.tolgo.dall.elenco", {"Studio di Anna"}), Tono::avviso}));
    EXPECT_EQ(b.elenchi.back(), 0u);
}

TEST(MotoreControllo, laQuartaPubblicazioneFallitaSiDiceUnaVoltaAncheFuoriSessione) {
    using namespace std::chrono_literals;
    Banco b(Banco::Rete::cavo, Banco::Scoperta::vera);
    b.directory.pubblicazioniFallite = 5;
    auto m = b.crea();
    m->accendi();
    const auto resa = L10n::format("pcl.riesco.annunciarmi.rete", {DirectoryDiProva::codiceErrore});
    const auto dette = [&] { return std::count(b.righe.begin(), b.righe.end(), Riga{resa, Tono::avviso}); };
    const auto stampate = [&] {
        return std::count_if(b.console.begin(), b.console.end(), [&](const std::string& riga) {
            return riga.find(std::to_string(DirectoryDiProva::codiceErrore)) != std::string::npos;
        });
    };
    b.avanza(0s);
    for (const auto attesa : {1500ms, 3000ms, 4500ms}) {
        EXPECT_EQ(dette(), 0) << "retries are told quietly";
        b.avanza(attesa);
    }
    EXPECT_EQ(b.directory.pubblicazioni, 4);
    EXPECT_EQ(dette(), 1);
    EXPECT_EQ(stampate(), 1) << "on the console although no session runs";
    EXPECT_EQ(m->stato().caso, Caso::inAscolto);

    // The 30 s refresh tries once, failing quietly; the next one publishes.
    b.avanza(30s);
    EXPECT_EQ(b.directory.pubblicazioni, 5);
    b.avanza(30s);
    EXPECT_EQ(b.directory.pubblicazioni, 6);
    EXPECT_EQ(dette(), 1);
    EXPECT_EQ(stampate(), 1);
}

// An engine in a session over a channel of the given kind, which records
// the ends asked of it.
class MotoreInSessione final : public MotoreControllo {
  public:
    static std::shared_ptr<MotoreInSessione> crea(Ambiente a) {
        return std::shared_ptr<MotoreInSessione>(new MotoreInSessione(std::move(a)));
    }
    // The channel ends here, on this thread, which joins its threads: once
    // closed, its own threads and the jobs it posted let it go first.
    ~MotoreInSessione() override {
        if (canale_) {
            canale_->chiudi("fine della prova");
            EXPECT_TRUE(TestControllo::aspetta([&] { return canale_.use_count() == 1; }));
            canale_.reset();
        }
    }
    void apriSessione(TipoCollegamento strada) {
        const auto [chiama, risponde] = TestControllo::coppiaTCP();
        altro_ = std::make_unique<TestControllo::PariGrezzo>(chiama, cifre_.b);
        CanaleControllo::Ambiente ambiente;
        ambiente.strada = strada;
        canale_ = CanaleControllo::crea(risponde, cifre_.a, "Anna", "c0ff0102", {1440, 900}, std::nullopt,
                                        std::move(ambiente));
        assegnaStato(StatoPonte::collegato("Anna", true));
    }
    void stacca(const std::string& motivo) override { staccate.push_back(motivo); }
    bool spegniAppenaLibero() const { return spegniAppenaLibero_; }
    // The other computer's end of the session's link.
    TestControllo::PariGrezzo& altro() { return *altro_; }

    std::vector<std::string> staccate;

  private:
    using MotoreControllo::MotoreControllo;
    TestControllo::Cifre cifre_;
    std::unique_ptr<TestControllo::PariGrezzo> altro_;
};

TEST(MotoreControllo, lockdownDuranteUnaSessioneSulWiFiLaChiude) {
    struct Caso {
        TipoCollegamento strada;
        bool lockdown;
        Riga riga;
        bool chiusa;
    };
    for (const auto& c : {Caso{TipoCollegamento::wifi, true, riga("pcl.lockdown.stacco", Tono::avviso), true},
                          Caso{TipoCollegamento::ethernet, true, riga("pcl.lockdown.acceso"), false},
                          Caso{TipoCollegamento::wifi, false, riga("pcl.lockdown.spento"), false}}) {
        SCOPED_TRACE(std::string(c.strada.rawValue()) + (c.lockdown ? " lockdown" : ""));
        Banco b;
        b.deposito->set("controllo.automatico", false);
        auto m = b.crea<MotoreInSessione>();
        m->apriSessione(c.strada);
        b.lockdown = c.lockdown;
        m->lockdownCambiato();
        b.scarica();
        EXPECT_THAT(b.righe, ElementsAre(c.riga));
        if (c.chiusa)
            EXPECT_THAT(m->staccate, ElementsAre(L10n::text("pcl.lockdown.stacco")));
        else
            EXPECT_TRUE(m->staccate.empty());
    }
}

TEST(MotoreControllo, wifiVietatoDuranteUnaSessioneSulWiFiAttendeLaFine) {
    for (const TipoCollegamento strada : {TipoCollegamento::wifi, TipoCollegamento::thunderbolt}) {
        SCOPED_TRACE(strada.rawValue());
        Banco b;
        b.deposito->set("controllo.wifi", true);
        b.deposito->set("controllo.automatico", false);
        auto m = b.crea<MotoreInSessione>();
        m->apriSessione(strada);
        m->impostaWiFi(false);
        b.scarica();
        const bool wifi = strada == TipoCollegamento::wifi;
        EXPECT_EQ(m->spegniAppenaLibero(), wifi);
        EXPECT_TRUE(m->staccate.empty()); // the session goes on
        if (wifi)
            EXPECT_THAT(b.righe, ElementsAre(riga("pcl.consentito.serve.cavo"),
                                             riga("pcl.collegamento.aperto.passa.interrompo", Tono::avviso)));
        else
            EXPECT_THAT(b.righe, ElementsAre(riga("pcl.consentito.serve.cavo")));
    }
}

TEST(MotoreControllo, laStradaDiUnaSessioneELInterfacciaDelSuoTipo) {
    Banco b(Banco::Rete::cavoEWiFi);
    auto m = b.crea<MotoreInSessione>();
    m->apriSessione(TipoCollegamento::wifi);
    // The channel's local address (the loopback) is no own interface: the
    // first of its kind is named.
    EXPECT_EQ(m->stradaDaMostrare(), "Wi-Fi (wlan0)");
}

// --- The clipboard in a session ---

// The next clipboard text the other computer receives, past heartbeats.
std::optional<std::string> appuntiArrivati(TestControllo::PariGrezzo& altro) {
    for (;;) {
        const auto fotogramma = altro.ricevi();
        if (!fotogramma) return std::nullopt;
        if (!*fotogramma) continue;
        if (const auto* a = std::get_if<Contenuto::Appunti>(&(*fotogramma)->caso)) return a->testo;
    }
}

// Another program copies `testo`, and the watch has had its chance to look.
void copia(Banco& b, const std::string& testo) {
    b.appunti->copy(
        {.types = {"UTF8_STRING"}, .secret = false, .text = testo, .size = testo.size(), .tooBig = false});
    b.avanza(std::chrono::milliseconds(500));
}

TEST(MotoreControllo, lImpostazioneDegliAppuntiAvviaEFermaLaGuardiaCheMandaAllAltro) {
    Banco b;
    auto m = b.crea<MotoreInSessione>();
    m->apriSessione(TipoCollegamento::ethernet);
    m->impostaAppunti(true);
    copia(b, "così è");
    EXPECT_EQ(appuntiArrivati(m->altro()), "così è");
    b.scarica();
    // Counted in characters, not bytes.
    EXPECT_THAT(b.righe,
                ElementsAre(riga("pcl.appunti.condivisi.acceso"),
                            Riga{L10n::format("pcl.appunti.mandati.all.altro", {6}), Tono::normale}));

    m->impostaAppunti(false);
    const int letture = b.appunti->reads();
    copia(b, "resta qui");
    b.avanza(std::chrono::seconds(2));
    EXPECT_EQ(b.appunti->reads(), letture) << "the watch no longer looks";

    // Started again, it sends what is copied from now on, and only that.
    m->impostaAppunti(true);
    copia(b, "riparte");
    EXPECT_EQ(appuntiArrivati(m->altro()), "riparte");
}

// The longest text sent reaches the other side whole; one byte more stays
// here, with a note that names the limit.
TEST(MotoreControllo, ilTestoPiuLungoCheSiMandaArrivaUnByteDiPiuResta) {
    Banco b;
    auto m = b.crea<MotoreInSessione>();
    m->apriSessione(TipoCollegamento::ethernet);
    m->impostaAppunti(true);
    const std::string alLimite(65021, 'z');
    copia(b, alLimite);
    EXPECT_EQ(appuntiArrivati(m->altro()), alLimite);
    copia(b, alLimite + "z");
    copia(b, "dopo");
    EXPECT_EQ(appuntiArrivati(m->altro()), "dopo") << "the text one byte over never went";
    b.scarica();
    EXPECT_THAT(b.righe, testing::Contains(Riga{
                             L10n::format("pcl.copiato.testo.troppo.grande", {"64", "63.4"}), Tono::normale}));
}

TEST(MotoreControllo, gliAppuntiRicevutiSiScrivonoSoloSeCondivisiENonTornanoIndietro) {
    Banco b;
    auto m = b.crea<MotoreInSessione>();
    m->apriSessione(TipoCollegamento::ethernet);
    m->impostaAppunti(true);
    // An accent written as a combining mark: five characters, six code points.
    const std::string caffe = "caffe\u0301";
    m->eventoRicevuto(Contenuto{Contenuto::Appunti{caffe}}, false);
    EXPECT_EQ(b.appunti->written(), caffe);
    b.avanza(std::chrono::milliseconds(500));
    copia(b, "di qua");
    // The received text never went back: the next one out is the copy.
    EXPECT_EQ(appuntiArrivati(m->altro()), "di qua");
    b.scarica();
    EXPECT_THAT(b.righe,
                testing::Contains(Riga{L10n::format("pcl.appunti.ricevuti.dall.altro", {5}), Tono::normale}));

    m->impostaAppunti(false);
    m->eventoRicevuto(Contenuto{Contenuto::Appunti{"ignorato"}}, false);
    EXPECT_EQ(b.appunti->written(), std::nullopt);
}

// --- The log ---

TEST(MotoreControllo, laRigaDellaFinestraHaLOraIlTestoTieneIlCapoNonIlCodice) {
    Banco b;
    auto m = b.crea();
    std::string finestra;
    m->suRegistro = [&](const std::string& r, Tono) { finestra = r; };
    m->registra("Codice 123456\nda Banco di Prova", Tono::avviso, true, true);
    b.scarica();
    ASSERT_EQ(finestra.size(), 10 + 43u);
    EXPECT_THAT(finestra.substr(0, 10), testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]  "));
    EXPECT_EQ(finestra.substr(10), "Codice \u2022\u2022\u2022\u2022\u2022\u2022\nda Banco di Prova");
    EXPECT_EQ(m->registroRecente().back().testo, finestra);
    EXPECT_THAT(b.console, ElementsAre("Codice \u2022\u2022\u2022\u2022\u2022\u2022 da questo Mac"));
}

TEST(MotoreControllo, trecentoRigheRecentiLaPiuVecchiaEsce) {
    Banco b;
    auto m = b.crea();
    for (int i = 0; i < 301; ++i)
        m->registra("riga " + std::to_string(i), Tono::normale, false);
    b.scarica();
    const auto recenti = m->registroRecente();
    ASSERT_EQ(recenti.size(), 300u);
    EXPECT_THAT(recenti.front().testo, testing::EndsWith("  riga 1"));
    EXPECT_THAT(recenti.back().testo, testing::EndsWith("  riga 300"));
}

TEST(MotoreControllo, milleRigheDaQuattroFiliTengonoLOrdineDiOgniFilo) {
    Banco b;
    auto m = b.crea();
    std::vector<std::string> viste;
    m->suRegistro = [&](const std::string& r, Tono) { viste.push_back(r); };
    std::vector<std::thread> fili;
    for (int f = 0; f < 4; ++f)
        fili.emplace_back([&m, f] {
            for (int i = 0; i < 250; ++i)
                m->registra(std::to_string(f) + ":" + std::to_string(i), Tono::normale, false);
        });
    for (auto& filo : fili)
        filo.join();
    ASSERT_TRUE(b.principale.runUntil([&] { return viste.size() == 1000; }, std::chrono::seconds(10)));

    const auto recenti = m->registroRecente();
    ASSERT_EQ(recenti.size(), 300u);
    std::array<int, 4> ultimo{-1, -1, -1, -1};
    for (std::size_t n = 0; n < viste.size(); ++n) {
        const auto testo = viste[n].substr(10);
        const int f = testo[0] - '0';
        const int i = std::stoi(testo.substr(2));
        EXPECT_EQ(i, ultimo[f] + 1) << testo; // each thread's lines in its order, none lost
        ultimo[f] = i;
        if (n >= 700) {
            EXPECT_EQ(recenti[n - 700].testo, viste[n]);
        }
    }
}

TEST(MotoreControllo, laSessantunesimaRigaInUnMinutoNonVaInConsole) {
    Banco b;
    auto m = b.crea();
    for (int i = 1; i <= 61; ++i)
        m->registra("riga " + std::to_string(i), Tono::normale, true, true);
    b.scarica();
    ASSERT_EQ(b.console.size(), 60u);
    EXPECT_EQ(b.console.back(), "riga 60");
    EXPECT_EQ(m->registroRecente().size(), 61u); // the window keeps every line
    b.uptime = 1060.0;
    m->registra("dopo", Tono::normale, true, true);
    b.scarica();
    ASSERT_EQ(b.console.size(), 61u);
    EXPECT_EQ(b.console.back(), "dopo \u00b7 (1 note non scritte dall'ultima riga scritta)");
}

TEST(MotoreControllo, laConsoleSecondoStampaSempreESessione) {
    Banco b;
    auto m = b.crea();
    m->registra("senza stampa", Tono::normale, false, true);
    m->registra("fuori sessione", Tono::normale, true, false);
    m->registra("sempre", Tono::normale, true, true);
    // A note already in words, as the clipboard watch reports one.
    m->nota("una nota");
    b.scarica();
    EXPECT_THAT(b.console, ElementsAre("sempre", "una nota"));

    // In a session a line without the always flag goes there too.
    TemporaryFolder cartella;
    auto deposito = Defaults::suite("controllo", cartella.path());
    auto t = TestMotoreControllo::crea(b.principale, *deposito);
    t->registra("prima", Tono::normale, true, false);
    t->impostaStato(StatoPonte::collegato("Anna", true));
    t->registra("in sessione", Tono::normale, true, false);
    // From another thread the session is read when the line reaches the main queue.
    std::thread([&] { t->registra("da un filo", Tono::normale, true, false); }).join();
    b.scarica();
    EXPECT_THAT(t->console, ElementsAre("in sessione", "da un filo"));
}

TEST(MotoreControllo, unaRigaDopoLaFineDelMotoreNonFaNulla) {
    Banco b;
    auto m = b.crea();
    m->registra("tardi", Tono::normale);
    b.motore.reset();
    m.reset();
    b.scarica();
    EXPECT_TRUE(b.righe.empty());
}

// The screen server's stand-in is made once, at the first read, and speaks to the engine only while it lives.
TEST(MotoreControllo, laVistaSiFaAllaPrimaLetturaEParlaAlMotore) {
    Banco b;
    auto m = b.crea();
    SchermoDelMac& vista = m->vista();
    EXPECT_EQ(&m->vista(), &vista);

    vista.nota("nota dello schermo");
    vista.suCambiamento();
    b.scarica();
    ASSERT_FALSE(b.righe.empty());
    EXPECT_EQ(b.righe.back().testo, "nota dello schermo");
    EXPECT_THAT(b.console, ElementsAre("nota dello schermo"));
    EXPECT_THAT(b.stati, ElementsAre(m->stato())) << "a change republishes the engine's own state";

    const auto nota = vista.nota;
    const auto cambiamento = vista.suCambiamento;
    const std::size_t righe = b.righe.size();
    b.motore.reset();
    m.reset();
    nota("tardi");
    cambiamento();
    b.scarica();
    EXPECT_EQ(b.righe.size(), righe);
    EXPECT_EQ(b.stati.size(), 1u);
}

// --- What windows see ---

// --- Network watch ---

std::string nomeDi(const Banco& b, const std::string& bsd) {
    for (const auto& i : InterfacceCavo::tutte(b.interfacce()))
        if (i.bsd == bsd) return i.nome;
    ADD_FAILURE() << "no interface " << bsd;
    return {};
}

// The log from line `da` on, each switch-on line shortened to "acceso su
// <bsd>": its port is the one the state published.
std::vector<Riga> righeDa(const Banco& b, std::size_t da) {
    std::vector<Riga> righe;
    for (std::size_t n = da; n < b.righe.size(); ++n) {
        Riga r = b.righe[n];
        for (const auto& i : InterfacceCavo::tutte(b.interfacce()))
            for (const auto& s : b.stati)
                if (s.caso == Caso::inAscolto &&
                    r.testo == L10n::format("pcl.acceso.porta.annuncio",
                                            {i.nome, i.ip, std::to_string(s.porta), "Banco di Prova"}))
                    r.testo = "acceso su " + i.bsd;
        righe.push_back(r);
    }
    return righe;
}

Riga accesoSu(const std::string& bsd) {
    return {"acceso su " + bsd, Tono::normale};
}

TEST(MotoreControllo, laVedettaControllaLaReteSoloQuandoLaFirmaCambia) {
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto m = b.crea();
    m->avviaVedetta();
    b.scarica();
    // The check of the start: off, nothing wanted.
    ASSERT_THAT(b.stati, ElementsAre(StatoPonte::spento()));

    for (int tick = 0; tick < 5; ++tick)
        b.avanza(std::chrono::seconds(2));
    m->avviaVedetta(); // no second watch, no check
    b.avanza(std::chrono::seconds(2));
    b.nuovoCavo("eth1");
    b.collega("eth1", "10.9.1.2");
    b.avanza(std::chrono::seconds(2));
    // One more check, by the change; none before it, by the ticks or the second start.
    EXPECT_THAT(b.stati, ElementsAre(StatoPonte::spento(), StatoPonte::spento()));
    b.avanza(std::chrono::seconds(2));
    EXPECT_EQ(b.stati.size(), 2u);
}

struct CambioDiRete {
    std::string nome;
    Banco::Rete rete;
    bool wifi;
    bool automatico;
    std::function<void(Banco&)> prima; // before the watch starts
    std::function<void(Banco&)> cambio;
    std::function<std::vector<Riga>(const Banco&)> righe;
    StatoPonte::Caso caso;
};

std::ostream& operator<<(std::ostream& os, const CambioDiRete& c) {
    return os << c.nome;
}

class CambiaLaRete : public testing::TestWithParam<CambioDiRete> {};

TEST_P(CambiaLaRete, dopoUnGiroDellaVedetta) {
    const auto& c = GetParam();
    Banco b(c.rete);
    b.deposito->set("controllo.wifi", c.wifi);
    b.deposito->set("controllo.automatico", c.automatico);
    if (c.prima) c.prima(b);
    auto m = b.crea();
    if (!c.automatico) m->accendi();
    m->avviaVedetta();
    b.scarica();
    const auto primaDelCambio = b.righe.size();
    const auto statiPrima = b.stati.size();
    c.cambio(b);
    b.avanza(std::chrono::seconds(2));
    EXPECT_THAT(righeDa(b, primaDelCambio), testing::ElementsAreArray(c.righe(b)));
    EXPECT_TRUE(b.righe.size() > primaDelCambio || b.stati.size() > statiPrima) << "the change was seen";
    EXPECT_EQ(m->stato().caso, c.caso);
}

const auto spina = [](const std::string& bsd, const std::string& ip) {
    return [bsd, ip](Banco& b) {
        b.nuovoCavo(bsd);
        b.collega(bsd, ip);
    };
};

INSTANTIATE_TEST_SUITE_P(
    MotoreControllo, CambiaLaRete,
    testing::Values(
        CambioDiRete{"cavoInseritoSulWiFi", Banco::Rete::soloWiFi, true, true, {}, spina("eth1", "10.9.1.2"),
                     [](const Banco& b) {
                         return std::vector<Riga>{
                             {L10n::format("pcl.ora.passo.molto.veloce", {nomeDi(b, "eth1")}), Tono::normale},
                             accesoSu("eth1")};
                     },
                     Caso::inAscolto},
        CambioDiRete{"cavoStaccatoConUnAltroCavo", Banco::Rete::cavo, false, true, spina("eth1", "10.9.1.2"),
                     [](Banco& b) { b.scollega("eth0"); },
                     [](const Banco& b) {
                         return std::vector<Riga>{
                             {L10n::format("pcl.cavo.staccato.resto.su", {nomeDi(b, "eth1")}), Tono::avviso}};
                     },
                     Caso::inAscolto},
        CambioDiRete{"cavoStaccatoSenzaAltroNeWiFi", Banco::Rete::cavoEWiFi, false, true, {},
                     [](Banco& b) { b.scollega("eth0"); },
                     [](const Banco&) { return std::vector<Riga>{riga("pcl.strada.stavo.usando", Tono::avviso)}; },
                     Caso::senzaCavo},
        CambioDiRete{"cavoStaccatoPassaAlWiFi", Banco::Rete::cavoEWiFi, true, true, {},
                     [](Banco& b) { b.scollega("eth0"); },
                     [](const Banco& b) {
                         return std::vector<Riga>{riga("pcl.strada.stavo.usando", Tono::avviso),
                                                  {L10n::format("pcl.passo", {nomeDi(b, "wlan0")}), Tono::normale},
                                                  accesoSu("wlan0")};
                     },
                     Caso::inAscolto},
        CambioDiRete{"soloWiFiNonAmmessoPoiUnCavo", Banco::Rete::soloWiFi, false, true, {}, spina("eth1", "10.9.1.2"),
                     [](const Banco& b) {
                         return std::vector<Riga>{
                             {L10n::format("pcl.disponibile.accendo.solo", {nomeDi(b, "eth1")}), Tono::normale},
                             accesoSu("eth1")};
                     },
                     Caso::inAscolto},
        CambioDiRete{"accesoDallUtenteTornaColCavoAncheSenzaAutomatico", Banco::Rete::cavo, false, false, {},
                     [](Banco& b) {
                         b.scollega("eth0");
                         b.avanza(std::chrono::seconds(2));
                         b.collega("eth0", "10.9.0.2");
                     },
                     [](const Banco& b) {
                         return std::vector<Riga>{
                             riga("pcl.strada.stavo.usando", Tono::avviso),
                             {L10n::format("pcl.disponibile.accendo.solo", {nomeDi(b, "eth0")}), Tono::normale},
                             accesoSu("eth0")};
                     },
                     Caso::inAscolto}),
    [](const testing::TestParamInfo<CambioDiRete>& info) { return info.param.nome; });

TEST(MotoreControllo, spentoDallUtenteRestaSpentoQualunqueCavo) {
    Banco b;
    auto m = b.crea();
    m->avviaVedetta();
    b.scarica();
    ASSERT_TRUE(m->acceso());
    m->spegniDaUtente();
    b.scarica();
    const auto righePrima = b.righe.size();
    const auto statiPrima = b.stati.size();
    spina("eth1", "10.9.1.2")(b);
    b.avanza(std::chrono::seconds(2));
    // The check ran (it published its state) and left the engine off.
    EXPECT_EQ(b.stati.size(), statiPrima + 1);
    EXPECT_EQ(b.stati.back(), StatoPonte::spento());
    EXPECT_FALSE(m->acceso());
    EXPECT_THAT(righeDa(b, righePrima), ElementsAre());
}

TEST(MotoreControllo, unCavoDuranteUnaSessioneSulWiFiLaLasciaSulWiFi) {
    Banco b(Banco::Rete::soloWiFi);
    b.deposito->set("controllo.wifi", true);
    auto m = b.crea<MotoreInSessione>();
    m->avviaVedetta();
    b.scarica();
    ASSERT_TRUE(m->acceso());
    m->apriSessione(TipoCollegamento::wifi);
    const auto righePrima = b.righe.size();
    spina("eth1", "10.9.1.2")(b);
    b.avanza(std::chrono::seconds(2));
    EXPECT_THAT(righeDa(b, righePrima),
                ElementsAre(Riga{L10n::format("pcl.ora.molto.veloce.stabile", {nomeDi(b, "eth1")}), Tono::avviso}));
    EXPECT_TRUE(m->acceso());
    EXPECT_TRUE(m->staccate.empty());
    EXPECT_TRUE(m->stato().eCollegato());
}

TEST(MotoreControllo, lockdownSulWiFiSenzaCavoLasciaSenzaCavo) {
    Banco b(Banco::Rete::soloWiFi);
    b.deposito->set("controllo.wifi", true);
    auto m = b.crea();
    m->avviaVedetta();
    b.scarica();
    ASSERT_TRUE(m->acceso());
    const auto primaDelCambio = b.righe.size();
    b.lockdown = true;
    b.notifiche.post(Lockdown::cambiata);
    b.avanza({});
    EXPECT_THAT(righeDa(b, primaDelCambio),
                ElementsAre(riga("pcl.lockdown.acceso"), riga("pcl.permesso", Tono::avviso)));
    EXPECT_FALSE(m->acceso());
    EXPECT_EQ(m->stato(), StatoPonte::senzaCavo());
}

TEST(MotoreControllo, lOsservatoreDelLockdownSiRegistraUnaVolta) {
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto m = b.crea();
    m->avviaVedetta();
    m->avviaVedetta();
    m->sospendiPerSchermo();
    m->riprendiDopoSchermo();
    b.scarica();
    const auto primaDelCambio = b.righe.size();
    b.lockdown = true;
    b.notifiche.post(Lockdown::cambiata);
    b.avanza({});
    EXPECT_THAT(righeDa(b, primaDelCambio), ElementsAre(riga("pcl.lockdown.acceso")));
}

TEST(MotoreControllo, senzaNessunoIGiriDiRicercaA3E8PoiIlVerdettoA13) {
    Banco b;
    auto m = b.crea();
    m->avviaVedetta();
    b.scarica();
    ASSERT_TRUE(m->acceso());
    const auto dopo = [&](double secondi) {
        b.avanza(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)));
        MainQueue::shared().drain(); // the probe answers on the process's main queue
        b.avanza({});
    };
    const auto rifaccio = riga("pcl.ancora.visto.nessuno.rifaccio");
    const auto conta = [&](const Riga& r) { return std::count(b.righe.begin(), b.righe.end(), r); };
    const auto verdetto = riga("pcl.nessun.altro.mac.cavo", Tono::avviso);

    dopo(2.9);
    EXPECT_EQ(conta(rifaccio), 0);
    dopo(0.1);
    EXPECT_EQ(conta(rifaccio), 1);
    EXPECT_EQ(std::count(b.scoperta.begin(), b.scoperta.end(), "ricomincia"), 1);
    dopo(4.9);
    EXPECT_EQ(conta(rifaccio), 1);
    dopo(0.1);
    EXPECT_EQ(conta(rifaccio), 2);
    dopo(4.9);
    EXPECT_EQ(conta(verdetto), 0);
    dopo(0.1);
    EXPECT_EQ(conta(verdetto), 1);
    EXPECT_EQ(b.righe.back(), verdetto);
    dopo(30);
    EXPECT_EQ(conta(rifaccio), 2);
    EXPECT_EQ(conta(verdetto), 1);
}

TEST(MotoreControllo, unMacTrovatoPrimaDiUnGiroFermaLaSerie) {
    Banco b;
    auto m = b.crea();
    m->avviaVedetta();
    b.avanza(std::chrono::seconds(3));
    MacDaComandare studio;
    studio.nome = "Studio";
    studio.servizio = "Studio";
    studio.porta = 4000;
    m->aggiornaTrovati(studio);
    b.avanza(std::chrono::seconds(5));
    MainQueue::shared().drain();
    b.avanza(std::chrono::seconds(5));
    MainQueue::shared().drain();
    b.scarica();
    EXPECT_EQ(std::count(b.righe.begin(), b.righe.end(), riga("pcl.ancora.visto.nessuno.rifaccio")), 1);
    EXPECT_EQ(std::count(b.righe.begin(), b.righe.end(), riga("pcl.nessun.altro.mac.cavo", Tono::avviso)), 0);
}

// --- Dialling ---

MacDaComandare macDiProva(std::string nome, TipoCollegamento tipo = TipoCollegamento::ethernet,
                          std::string ip = "10.9.0.3", int porta = 4000) {
    MacDaComandare m;
    m.nome = nome;
    m.servizio = nome + "-servizio";
    m.porta = porta;
    m.candidati = {{tipo, ip}};
    m.percorso = Percorso{"10.9.0.2", "eth0", "Ethernet", tipo, ip};
    return m;
}

const ErroreSaluto erroreSocket{ErroreControllo::socket("connect()", ECONNREFUSED)};

Riga rigaRiprovo(const ErroreSaluto& errore, int attesa, int n) {
    return {L10n::format("pcl.riuscito.riprovo.tentativo", {descrizione(errore), attesa, n, 3}),
            Tono::avviso};
}

Riga rigaCollego(const MacDaComandare& m) {
    return {L10n::format("pcl.collego", {m.nome, m.ip(), m.porta}), Tono::normale};
}

std::size_t quante(const std::vector<std::string>& chiamate, const std::string& cosa) {
    return std::size_t(std::count(chiamate.begin(), chiamate.end(), cosa));
}

// A listening engine over the cable with fake discovery and dialler.
struct BancoChiamate : Banco {
    std::shared_ptr<MotoreControllo> m = crea();

    BancoChiamate() {
        deposito->set("controllo.automatico", true);
        m->accendi();
        scarica();
    }
    // Ends the last dial with `esito` on the main queue, as the dialler does.
    void finisce(std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto> esito) {
        principale.async([c = composte.back().completamento, esito = std::move(esito)] { c(esito); });
        avanza({});
    }
    // The retry timer fires after `secondi`, and discovery answers its fresh check with `risposta`.
    void riprovaDopo(double secondi, const std::optional<MacDaComandare>& risposta) {
        avanza(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)));
        ASSERT_FALSE(finta->risposte.empty());
        const auto rispondi = finta->risposte.back();
        finta->risposte.pop_back();
        rispondi(risposta);
        avanza({});
    }
};

TEST(MotoreControllo, lElencoDeiTrovatiCambiaSoloQuandoCambiaQualcosa) {
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto m = b.crea();
    const auto studio = macDiProva("Studio");
    const auto ufficio = macDiProva("Ufficio");
    auto studioAltrove = studio;
    studioAltrove.porta = 4100;
    const auto descritto = [&](const MacDaComandare& mac) { return mac.descrizione(b.interfacce()); };
    const auto nomi = [&] {
        std::vector<std::string> n;
        for (const auto& mac : m->trovati())
            n.push_back(mac.nome + ":" + std::to_string(mac.porta));
        return n;
    };

    struct Passo {
        std::string nome;
        std::function<void()> fai;
        std::vector<Riga> righe;
        std::vector<std::string> elenco;
        std::size_t pubblicazioni;
    };
    for (const auto& p : {
             Passo{"found",
                   [&] { m->aggiornaTrovati(studio); },
                   {{L10n::format("pcl.trovato", {descritto(studio)}), Tono::normale}},
                   {"Studio:4000"},
                   1},
             Passo{"another",
                   [&] { m->aggiornaTrovati(ufficio); },
                   {{L10n::format("pcl.trovato", {descritto(ufficio)}), Tono::normale}},
                   {"Studio:4000", "Ufficio:4000"},
                   1},
             Passo{"same again", [&] { m->aggiornaTrovati(studio); }, {}, {"Ufficio:4000", "Studio:4000"}, 0},
             Passo{"new port",
                   [&] { m->aggiornaTrovati(studioAltrove); },
                   {{L10n::format("pcl.spostato", {"Studio", descritto(studioAltrove)}), Tono::normale}},
                   {"Ufficio:4000", "Studio:4100"},
                   1},
             Passo{"lost unknown",
                   [&] { m->togliTrovato("Nessuno-servizio"); },
                   {},
                   {"Ufficio:4000", "Studio:4100"},
                   0},
             Passo{"lost",
                   [&] { m->togliTrovato("Ufficio-servizio"); },
                   {{L10n::format("pcl.raggiungibile.tolgo.dall.elenco", {"Ufficio"}), Tono::avviso}},
                   {"Studio:4100"},
                   1},
         }) {
        SCOPED_TRACE(p.nome);
        const auto righe = b.righe.size();
        const auto elenchi = b.elenchi.size();
        p.fai();
        b.avanza({});
        EXPECT_THAT(righeDa(b, righe), testing::ElementsAreArray(p.righe));
        EXPECT_EQ(nomi(), p.elenco);
        EXPECT_EQ(b.elenchi.size() - elenchi, p.pubblicazioni);
    }
}

TEST(MotoreControllo, unErroreDiSocketQuattroVolteRiprovaDopo3E5E5PoiSiArrende) {
    BancoChiamate b;
    const auto studio = macDiProva("Studio");
    b.m->comanda(studio);
    b.scarica();
    ASSERT_EQ(b.composte.size(), 1u);
    EXPECT_EQ(b.composte[0].schermo, (DimensioneSchermo{1440, 900})) << "no monitors known";
    EXPECT_EQ(b.m->stato(), StatoPonte::inCorso("Studio"));
    const auto prima = b.righe.size() - 1; // from "pcl.collego"

    // Discovery's fresh check may find the computer elsewhere: the next dial goes there.
    const auto altrove = macDiProva("Studio", TipoCollegamento::ethernet, "10.9.0.4", 4100);
    for (const double attesa : {3.0, 5.0, 5.0}) {
        b.finisce(erroreSocket);
        EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);
        const auto composte = b.composte.size();
        b.avanza(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(attesa - 0.01)));
        EXPECT_TRUE(b.finta->risposte.empty()) << "not before " << attesa << " s";
        b.riprovaDopo(0.01, altrove);
        ASSERT_EQ(b.composte.size(), composte + 1);
        EXPECT_EQ(b.composte.back().mac, altrove);
    }
    b.finisce(erroreSocket);
    EXPECT_THAT(
        righeDa(b, prima),
        ElementsAre(rigaCollego(studio), rigaRiprovo(erroreSocket, 3, 1), rigaCollego(altrove),
                    rigaRiprovo(erroreSocket, 5, 2), rigaCollego(altrove), rigaRiprovo(erroreSocket, 5, 3),
                    rigaCollego(altrove), Riga{L10n::format("pcl.riesco.dopo.tentativi", {3}), Tono::guasto},
                    riga("pcl.questo.punto.probabile.sia"), riga("pcl.impostazioni.sistema.rete.firewall"),
                    riga("pcl.poi.spegni.riaccendi.interruttore")));
    EXPECT_EQ(quante(b.scoperta, "verifica Studio-servizio di nuovo"), 3u);
    EXPECT_EQ(quante(b.scoperta, "verifica Studio-servizio"), 1u)
        << "a check in the background after giving up";
    EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);

    // Given up: the count starts again.
    b.avanza(std::chrono::seconds(30));
    EXPECT_TRUE(b.finta->risposte.empty());
    const auto dopo = b.righe.size();
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    EXPECT_THAT(righeDa(b, dopo), ElementsAre(rigaCollego(studio), rigaRiprovo(erroreSocket, 3, 1)));
}

TEST(MotoreControllo, lEsitoDellaChiamataDecideSeRiprovare) {
    struct Esito {
        std::string nome;
        ErroreSaluto errore;
        Riga riga;
        bool riprova;
    };
    const auto cifratura = ErroreSaluto{ErroreCifratura::sigilloRotto()};
    for (const auto& c : {
             Esito{"rifiutato",
                   ErroreControllo::rifiutato(),
                   {L10n::format("pcl.rifiutato.hai.bloccato.sbaglio", {"Studio"}), Tono::avviso},
                   false},
             Esito{"occupato",
                   ErroreControllo::occupato(),
                   {L10n::format("pcl.occupato.comanda", {"Studio"}), Tono::avviso},
                   false},
             Esito{"nessunaRisposta",
                   ErroreControllo::nessunaRisposta(),
                   {L10n::format("pcl.nessuna.risposta.comanda", {"Studio", 20}), Tono::avviso},
                   false},
             Esito{"chiaveCambiata",
                   ErroreControllo::chiaveCambiata(),
                   {ErroreControllo::chiaveCambiata().descrizione(), Tono::guasto},
                   false},
             Esito{"scaduto", ErroreControllo::scaduto(), rigaRiprovo(ErroreControllo::scaduto(), 3, 1),
                   true},
             Esito{"cifratura", cifratura, rigaRiprovo(cifratura, 3, 1), true},
         }) {
        SCOPED_TRACE(c.nome);
        BancoChiamate b;
        b.m->comanda(macDiProva("Studio"));
        b.scarica();
        ASSERT_EQ(b.m->stato().caso, Caso::inCorso);
        const auto prima = b.righe.size();
        b.finisce(c.errore);
        EXPECT_THAT(righeDa(b, prima), ElementsAre(c.riga));
        EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);
        b.avanza(std::chrono::seconds(30));
        EXPECT_EQ(b.finta->risposte.size(), c.riprova ? 1u : 0u);
        if (c.riprova) continue;
        // Nothing counted: the next failure is the first of a run.
        const auto dopo = b.righe.size();
        b.m->comanda(macDiProva("Studio"));
        b.finisce(erroreSocket);
        EXPECT_EQ(righeDa(b, dopo).back(), rigaRiprovo(erroreSocket, 3, 1));
    }
}

TEST(MotoreControllo, ilComandoDellUtenteDopoTreFallimentiHaDiNuovoTreTentativi) {
    BancoChiamate b;
    const auto studio = macDiProva("Studio");
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    b.riprovaDopo(3, studio);
    b.finisce(erroreSocket);
    b.riprovaDopo(5, studio);
    b.finisce(erroreSocket); // third failure: the last retry waits 5 s
    const auto prima = b.righe.size();
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    // The pending retry went with the user's ask: one check, the new one, after 3 s.
    b.avanza(std::chrono::seconds(5));
    EXPECT_EQ(b.finta->risposte.size(), 1u);
    EXPECT_THAT(righeDa(b, prima), ElementsAre(rigaCollego(studio), rigaRiprovo(erroreSocket, 3, 1)));
}

TEST(MotoreControllo, unaVerificaSenzaRispostaNominaIlMacChiestoPerPrimo) {
    BancoChiamate b;
    const auto studio = macDiProva("Studio");
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    const auto prima = b.righe.size();
    b.riprovaDopo(3, std::nullopt);
    EXPECT_THAT(righeDa(b, prima),
                ElementsAre(Riga{L10n::format("pcl.ancora.rifatto.vivo", {"Studio"}), Tono::normale}));
    EXPECT_EQ(b.composte.size(), 1u);
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    EXPECT_EQ(b.righe.back(), rigaRiprovo(erroreSocket, 3, 1));
}

TEST(MotoreControllo, unaVerificaCheTornaDopoLoSpegnimentoNonChiama) {
    BancoChiamate b;
    const auto studio = macDiProva("Studio");
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    b.avanza(std::chrono::seconds(3));
    ASSERT_EQ(b.finta->risposte.size(), 1u);
    b.m->spegni();
    b.scarica();
    b.finta->risposte.back()(studio);
    b.scarica();
    EXPECT_EQ(b.composte.size(), 1u);
    EXPECT_EQ(b.m->stato(), StatoPonte::spento());

    // Switched off before the timer fires: no check at all.
    b.m->accendi();
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    b.m->spegni();
    b.avanza(std::chrono::seconds(10));
    EXPECT_EQ(quante(b.scoperta, "verifica Studio-servizio di nuovo"), 1u);
}

TEST(MotoreControllo, annullataDuranteIlCodiceNonSiRiprovaEIlCodiceSparisce) {
    BancoChiamate b;
    std::vector<std::optional<std::string>> codici;
    b.m->suCodice = [&](const std::optional<std::string>& c) { codici.push_back(c); };
    b.m->comanda(macDiProva("Studio"));
    b.scarica();
    b.composte[0].suCodice("123456");
    b.scarica();
    EXPECT_EQ(b.m->codiceInCorso(), "123456");
    EXPECT_TRUE(DomandaInCorso::occupata());

    b.m->stacca("basta così");
    b.scarica();
    EXPECT_TRUE(b.composte[0].chiamata->annullata());
    EXPECT_FALSE(b.m->codiceInCorso());
    EXPECT_FALSE(DomandaInCorso::occupata());
    EXPECT_EQ(codici.back(), std::nullopt);
    EXPECT_EQ(b.righe.back(), riga("basta così"));
    EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);

    // The cancelled dial's late code and end: logged, nothing else.
    b.composte[0].suCodice("654321");
    b.finisce(erroreSocket);
    EXPECT_EQ(b.righe.back().testo,
              L10n::format("pcl.tentativo.annullato.finito", {"Studio", descrizione(erroreSocket)}));
    b.avanza(std::chrono::seconds(10));
    EXPECT_FALSE(b.m->codiceInCorso());
    EXPECT_TRUE(b.finta->risposte.empty());
    EXPECT_EQ(b.composte.size(), 1u);
    EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);
}

TEST(MotoreControllo, unEsitoTardivoLasciaStareLaChiamataPiuNuova) {
    BancoChiamate b;
    b.m->comanda(macDiProva("Studio"));
    b.scarica();
    b.m->stacca("basta");
    b.m->comanda(macDiProva("Ufficio"));
    b.scarica();
    ASSERT_EQ(b.composte.size(), 2u);

    // The first dial ends late, failed, and then (as a dial that got through) with a link.
    b.principale.async([c = b.composte[0].completamento] { c(erroreSocket); });
    b.scarica();
    const auto [chiama, risponde] = TestControllo::coppiaTCP();
    TestControllo::Cifre cifre;
    TestControllo::PariGrezzo altro(chiama, cifre.b);
    auto canale = CanaleControllo::crea(risponde, cifre.a, "Studio", "c0ff0102", {1440, 900}, std::nullopt);
    b.principale.async([c = b.composte[0].completamento, canale] { c(canale); });
    b.scarica();
    EXPECT_TRUE(altro.finisce()) << "the unwanted link is closed";
    EXPECT_EQ(b.m->stato(), StatoPonte::inCorso("Ufficio"));
    EXPECT_TRUE(b.m->sessioneAttuale()->inAllestimento);
    b.avanza(std::chrono::seconds(10));
    EXPECT_TRUE(b.finta->risposte.empty());

    // The newer dial is still the one whose end counts.
    b.finisce(ErroreControllo::rifiutato());
    EXPECT_EQ(b.righe.back().testo, L10n::format("pcl.rifiutato.hai.bloccato.sbaglio", {"Ufficio"}));
    EXPECT_TRUE(TestControllo::aspetta([&] {
        MainQueue::shared().drain();
        return canale.use_count() == 1;
    }));
}

TEST(MotoreControllo, comandaRifiutaSenzaToccareNulla) {
    struct Rifiuto {
        std::string nome;
        std::function<void(Banco&, MotoreControllo&)> prepara;
        MacDaComandare mac;
        Riga riga;
    };
    for (const auto& c : {
             Rifiuto{"durante una chiamata",
                     [](Banco&, MotoreControllo&m) { m.comanda(macDiProva("Ufficio")); },
                     macDiProva("Studio"),
                     {L10n::format("pcl.sto.gia.provando.collegarmi", {"Ufficio"}), Tono::normale}},
             Rifiuto{"wifi sotto lockdown",
                     [](Banco&b, MotoreControllo&) {
                         b.deposito->set("controllo.wifi", true);
                         b.lockdown = true;
                     },
                     macDiProva("Studio", TipoCollegamento::wifi, "192.168.7.30"),
                     {L10n::format("pcl.raggiunge.solo.via.permesso", {"Studio"}), Tono::avviso}},
             Rifiuto{"wifi non permesso",
                     [](Banco&b, MotoreControllo&) { b.deposito->set("controllo.wifi", false); },
                     macDiProva("Studio", TipoCollegamento::wifi, "192.168.7.30"),
                     {L10n::format("pcl.raggiunge.solo.via.permesso", {"Studio"}), Tono::avviso}},
         }) {
        SCOPED_TRACE(c.nome);
        BancoChiamate b;
        c.prepara(b, *b.m);
        b.scarica();
        const auto composte = b.composte.size();
        const auto stato = b.m->stato();
        const auto prima = b.righe.size();
        b.m->comanda(c.mac);
        b.scarica();
        EXPECT_THAT(righeDa(b, prima), ElementsAre(c.riga));
        EXPECT_EQ(b.composte.size(), composte);
        EXPECT_EQ(b.m->stato(), stato);
    }

    Banco b;
    auto m = b.crea<MotoreInSessione>();
    m->apriSessione(TipoCollegamento::ethernet);
    m->comanda(macDiProva("Studio"));
    b.scarica();
    EXPECT_THAT(b.righe, ElementsAre(riga("pcl.gia.collegamento.aperto")));
    EXPECT_TRUE(b.composte.empty());
}

TEST(MotoreControllo, ilCodiceAFinestraNascostaLaApreDopoQuattroDecimi) {
    for (const bool visibile : {false, true}) {
        SCOPED_TRACE(visibile ? "visible" : "hidden");
        BancoChiamate b;
        int aperture = 0;
        std::vector<std::optional<std::string>> codici;
        b.m->apriFinestra = [&] { ++aperture; };
        b.m->finestraVisibile = [&] { return visibile; };
        b.m->suCodice = [&](const std::optional<std::string>& c) { codici.push_back(c); };
        b.m->comanda(macDiProva("Studio"));
        b.scarica();
        b.composte[0].suCodice("123456");
        b.scarica();
        // The window's log hides the code it shows in its digits.
        EXPECT_EQ(b.righe.back(),
                  (Riga{L10n::format("pcl.confronta.sei.cifre.sui", {"\u2022\u2022\u2022\u2022\u2022\u2022"}),
                        Tono::normale}));
        EXPECT_THAT(codici, ElementsAre("123456"));
        b.avanza(std::chrono::milliseconds(399));
        EXPECT_EQ(aperture, 0);
        b.avanza(std::chrono::milliseconds(1));
        EXPECT_EQ(aperture, visibile ? 0 : 1);
        EXPECT_EQ(codici.size(), visibile ? 1u : 2u);
    }

    // The dial ended before: no window.
    BancoChiamate b;
    int aperture = 0;
    b.m->apriFinestra = [&] { ++aperture; };
    b.m->comanda(macDiProva("Studio"));
    b.scarica();
    b.composte[0].suCodice("123456");
    b.scarica();
    b.finisce(ErroreControllo::rifiutato());
    b.avanza(std::chrono::seconds(1));
    EXPECT_EQ(aperture, 0);
}

// --- Sessions ---

// A link whose far end the test holds, as the listener or a dial hands it over.
struct Collegamento {
    std::shared_ptr<CanaleControllo> canale;
    std::unique_ptr<TestControllo::PariGrezzo> altro;

    explicit Collegamento(TipoCollegamento strada = TipoCollegamento::ethernet, std::string nome = "Anna") {
        const auto [chiama, risponde] = TestControllo::coppiaTCP();
        TestControllo::Cifre cifre;
        altro = std::make_unique<TestControllo::PariGrezzo>(chiama, cifre.b);
        CanaleControllo::Ambiente ambiente;
        ambiente.strada = strada;
        canale = CanaleControllo::crea(risponde, cifre.a, std::move(nome), "c0ff0102", {1440, 900},
                                       std::nullopt, std::move(ambiente));
    }
    ~Collegamento() { TestControllo::chiudiQui(canale); }
    // The records the far end gets next, heartbeats left out.
    std::vector<Messaggio> ricevi(std::size_t quanti) {
        std::vector<Messaggio> records;
        while (records.size() < quanti)
            if (const auto m = altro->riceviEvento())
                records.push_back(*m);
            else
                break;
        return records;
    }
    void manda(const Messaggio& m) { ASSERT_TRUE(altro->manda(Contenuto{m})); }
};

// A listening engine that obeys with an injector over a recording poster,
// on two monitors, Accessibility granted.
struct BancoSessione : Banco {
    std::shared_ptr<RecordingEventPoster> poster = std::make_shared<RecordingEventPoster>();
    std::atomic<bool> accessibile{true};
    std::shared_ptr<MotoreControllo> m;

    explicit BancoSessione(Rete rete = Rete::cavo) : Banco(rete) {
        monitor->set(
            {prova::monitor(1, 0, 0, 1920, 1080, true), prova::monitor(2, 1920, 0, 1280, 1024, false)});
        m = crea([this](MotoreControllo::Ambiente& a) {
            a.accessibilita = [this] { return accessibile.load(); };
            a.creaAttuatore = [this] {
                return std::make_unique<Attuatore>(
                    Attuatore::Collegamenti{poster, WireKeyCodes::compiled("us"), monitor, &principale});
            };
        });
        m->accendi();
        scarica();
    }
    // Both main queues: the engine's and the process's, where links post.
    void pompa() {
        for (int giro = 0; giro < 4; ++giro) {
            principale.drain();
            MainQueue::shared().drain();
        }
    }
    bool finche(const std::function<bool()>& fatto) {
        return TestControllo::aspetta([&] {
            pompa();
            return fatto();
        });
    }
    std::size_t premuti(RecordingEventPoster::Posted::Kind tipo, bool giu) const {
        const auto tutti = poster->posted();
        return std::size_t(std::count_if(tutti.begin(), tutti.end(), [&](const auto& p) {
            return p.kind == tipo && p.down == giu && p.code;
        }));
    }
};

// At launch, whatever the settings and the cables: what the record of our
// presses lists goes up. Switching on lets go of nothing: what XTest holds
// may be another client's.
TEST(MotoreControllo, rilasciaRimastiPremutiLasciaAndareSoloCioCheLaCorsaUccisaTeneva) {
    using Posted = RecordingEventPoster::Posted;
    Banco b;
    b.deposito->set("controllo.automatico", false);
    auto poster = std::make_shared<RecordingEventPoster>();
    poster->setRecorded({{50}, {1}});
    poster->setHeld({{50, 62}, {1}});
    auto m = b.crea([&](MotoreControllo::Ambiente& a) {
        a.rilasciaRimasti = [&] { return poster->releaseRecorded(); };
        a.creaAttuatore = [&] {
            return std::make_unique<Attuatore>(
                Attuatore::Collegamenti{poster, WireKeyCodes::compiled("us"), b.monitor, &b.principale});
        };
    });
    CapturedLog log;
    m->rilasciaRimastiPremuti();
    EXPECT_EQ(poster->posted(), (std::vector<Posted>{Posted::press(Posted::Kind::button, 1, false),
                                                     Posted::press(Posted::Kind::key, 50, false)}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Rilasciati 1 tasti e 1 pulsanti"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(m->stato(), StatoPonte::spento());

    poster->clearPosted();
    m->accendi();
    b.scarica();
    ASSERT_EQ(m->stato().caso, StatoPonte::Caso::inAscolto);
    EXPECT_EQ(poster->posted(), std::vector<Posted>{});
}

Messaggio tasto(std::uint16_t codice, bool giu) {
    return prova::messaggio(TipoMessaggio::tasto, giu ? 1 : 0, codice);
}

TEST(MotoreControllo, unaChiamataRiuscitaApreLaSessioneDiComandoEAzzeraITentativi) {
    BancoChiamate b;
    const auto studio = macDiProva("Studio");
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    b.riprovaDopo(3, studio);
    const auto prima = b.righe.size();
    Collegamento c(TipoCollegamento::ethernet, "Studio");
    c.canale->schermoAltrui({1512.6, 982.2});
    b.finisce(c.canale);
    MainQueue::shared().drain();
    EXPECT_EQ(b.m->stato(), StatoPonte::collegato("Studio", true));
    EXPECT_EQ(righeDa(b, prima).front(),
              (Riga{L10n::format("pcl.collegato.suo.schermo.punti", {"Studio", 1512, 982}), Tono::normale}));
    b.avanza(std::chrono::seconds(10));
    EXPECT_TRUE(b.finta->risposte.empty()) << "no retry left pending";

    // The count starts again after the session.
    b.m->stacca("fine");
    b.avanza({});
    b.m->comanda(studio);
    b.finisce(erroreSocket);
    EXPECT_EQ(b.righe.back(), rigaRiprovo(erroreSocket, 3, 1));
}

TEST(MotoreControllo, obbedireMandaGliSchermiEseguePoiLasciaAndareTutto) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    EXPECT_EQ(b.m->stato(), StatoPonte::collegato("Anna", false));
    const auto schermi = c.ricevi(2);
    ASSERT_EQ(schermi.size(), 2u);
    for (std::uint8_t i = 0; i < 2; ++i) {
        EXPECT_EQ(schermi[i].tipo, TipoMessaggio::scrivania);
        EXPECT_EQ(schermi[i].giu, i);
        EXPECT_EQ(schermi[i].codice, 2);
    }
    EXPECT_EQ(schermi[1].a, 1920);
    EXPECT_EQ(schermi[1].x, 1280);
    EXPECT_EQ(schermi[1].y, 1024);
    EXPECT_EQ(b.righe.back(), (Riga{L10n::format("pcl.ora.comanda.questo.mac", {"Anna"}), Tono::normale}));

    // The arrangement changes: the screens go again.
    b.monitor->change({prova::monitor(1, 0, 0, 1920, 1080, true)});
    b.pompa();
    const auto dopo = c.ricevi(1);
    ASSERT_EQ(dopo.size(), 1u);
    EXPECT_EQ(dopo[0].codice, 1);

    const auto prima = b.righe.size();
    c.manda(prova::messaggio(TipoMessaggio::movimento, 0, 0, 0, 100, 200));
    c.manda(tasto(56, true)); // Shift, held at the end
    ASSERT_TRUE(b.finche([&] { return b.m->eseguiti() == 2; }));
    EXPECT_EQ(b.m->ricevuti(), 2);
    EXPECT_THAT(righeDa(b, prima), ElementsAre(riga("pcl.primo.messaggio.ricevuto.dall"),
                                               riga("pcl.primo.evento.eseguito.davvero")));
    EXPECT_EQ(b.premuti(RecordingEventPoster::Posted::Kind::key, true), 1u);

    b.m->stacca("basta");
    b.pompa();
    EXPECT_THAT(righeDa(b, prima + 2),
                ElementsAre(Riga{L10n::format("pcl.lascio.andare.tasti.pulsanti", {1, 0}), Tono::normale},
                            riga("basta")));
    EXPECT_EQ(b.premuti(RecordingEventPoster::Posted::Kind::key, false), 1u) << "Shift let go";
    const auto ultimo = c.ricevi(1);
    ASSERT_EQ(ultimo.size(), 1u);
    EXPECT_EQ(ultimo[0].tipo, TipoMessaggio::rilasciaTutto);
    EXPECT_TRUE(c.altro->finisce());
    EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);
    EXPECT_THAT(b.scoperta, testing::IsSupersetOf({"rifaiStrade", "rileggiTutti"}));
}

// --- The view of this computer's screen ---

class MotoreVistaFinto final : public MotoreVista {
  public:
    explicit MotoreVistaFinto(std::vector<std::string>& fatti) : fatti_(fatti) {}
    void avvia(const ParametriVista& p, std::shared_ptr<SigillatoreVista>) override {
        fatti_.push_back("avvia " + std::to_string(p.schermo) + " " + p.sorgente + ">" + p.destinazione);
    }
    void chiediKeyframe() override { fatti_.push_back("keyframe"); }
    void ferma() override { fatti_.push_back("ferma"); }

  private:
    std::vector<std::string>& fatti_;
};

// The environment a test gives the view service, put back at the end.
struct AmbienteVistaDiProva {
    explicit AmbienteVistaDiProva(std::shared_ptr<FakeDisplays> monitor) {
        AmbienteVista::vero = [this, monitor] {
            AmbienteVista a;
            a.creaMotore = [this] { return std::make_unique<MotoreVistaFinto>(fatti); };
            a.permesso = [] { return true; };
            a.bloccato = [] { return false; };
            a.schermiGrezzi = [monitor] { return SchermoGrezzo::di(monitor->list()); };
            a.principale = [monitor] { return SchermoGrezzo::principaleDi(monitor->list()); };
            return a;
        };
    }
    ~AmbienteVistaDiProva() { AmbienteVista::vero = {}; }
    std::vector<std::string> fatti;
};

// What the far end gets next, heartbeats left out: a record's type, or 18 for a screens list.
std::vector<std::pair<int, std::size_t>> arrivi(TestControllo::PariGrezzo& altro, std::size_t quanti) {
    std::vector<std::pair<int, std::size_t>> visti;
    while (visti.size() < quanti) {
        const auto f = altro.ricevi();
        if (!f) break;
        if (!*f) continue;
        if (const auto* m = std::get_if<Messaggio>(&(*f)->caso)) {
            if (m->tipo != TipoMessaggio::battito) visti.emplace_back(int(m->tipo), m->giu);
        } else if (const auto* e = std::get_if<Contenuto::SchermiVista>(&(*f)->caso)) {
            visti.emplace_back(int(TipoMessaggio::schermiVista), e->schermi.size());
        }
    }
    return visti;
}

TEST(MotoreControllo, obbedireOffreLaVistaDelloSchermoELaSpegneAllaFine) {
    BancoSessione b;
    AmbienteVistaDiProva ambiente(b.monitor);
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    const int scrivania = int(TipoMessaggio::scrivania);
    const int stato = int(TipoMessaggio::statoVista);
    const int elenco = int(TipoMessaggio::schermiVista);
    EXPECT_EQ(arrivi(*c.altro, 4), (std::vector<std::pair<int, std::size_t>>{
                                       {scrivania, 0}, {scrivania, 1}, {stato, 1}, {elenco, 2}}));

    // View records are answered, never performed.
    c.manda(Messaggio::vistaAccendi(5000, 0, 1920, 1080, false));
    c.manda(Messaggio::vistaKeyframe());
    c.manda(tasto(56, true));
    ASSERT_TRUE(b.finche([&] { return b.m->eseguiti() == 1; }));
    EXPECT_EQ(ambiente.fatti, (std::vector<std::string>{"avvia 1 127.0.0.1>127.0.0.1", "keyframe"}));
    EXPECT_EQ(b.premuti(RecordingEventPoster::Posted::Kind::key, true), 1u);

    b.monitor->change({prova::monitor(1, 0, 0, 1920, 1080, true)});
    b.pompa();
    EXPECT_EQ(arrivi(*c.altro, 2), (std::vector<std::pair<int, std::size_t>>{{scrivania, 0}, {elenco, 1}}));

    // The far end goes away: the link's end stops the engine.
    c.altro.reset();
    EXPECT_TRUE(b.finche([&] { return ambiente.fatti.back() == "ferma"; }));
    EXPECT_EQ(b.m->stato().caso, StatoPonte::Caso::inAscolto);
}

TEST(MotoreControllo, comandareNonEsegueNullaDiCioCheRiceve) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, true);
    b.pompa();
    EXPECT_EQ(b.m->stato(), StatoPonte::collegato("Anna", true));
    c.manda(prova::messaggio(TipoMessaggio::movimento, 0, 0, 0, 100, 200));
    c.manda(prova::messaggio(TipoMessaggio::scrivania, 0, 1, 0, 1280, 1024));
    // Clipboard text comes after them on the same link: once it is in, they were handled.
    ASSERT_TRUE(c.altro->manda(Contenuto{Contenuto::Appunti{"dopo"}}));
    ASSERT_TRUE(b.finche([&] { return b.appunti->written() == "dopo"; }));
    EXPECT_EQ(b.m->ricevuti(), 0);
    EXPECT_TRUE(b.poster->posted().empty());
}

// Whether this side takes clipboard texts reaches the other as it changes,
// and at the start only when it does not (a peer that never says takes them).
TEST(MotoreControllo, cheQuestoLatoAccolgaGliAppuntiLoSaLAltro) {
    struct Caso {
        bool condivisi;
        std::vector<std::uint8_t> detti;
    };
    for (const auto& caso : {Caso{false, {0, 1, 0}}, Caso{true, {0, 1}}}) {
        SCOPED_TRACE(caso.condivisi ? "shared at the start" : "not shared at the start");
        BancoSessione b;
        b.deposito->set("controllo.appunti", caso.condivisi);
        Collegamento c;
        b.m->avviaSessione(c.canale, false);
        b.pompa();
        b.m->impostaAppunti(!caso.condivisi);
        b.m->impostaAppunti(caso.condivisi);
        std::vector<std::uint8_t> detti;
        while (detti.size() < caso.detti.size()) {
            const auto m = c.altro->riceviEvento();
            if (!m) break;
            if (m->tipo == TipoMessaggio::appuntiAccolti) detti.push_back(m->giu);
        }
        EXPECT_EQ(detti, caso.detti);
    }
}

TEST(MotoreControllo, allAltroCheNonAccoglieGliAppuntiNonSiMandaNullaFinCheNonLiRiaccoglie) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, true);
    b.pompa();
    copia(b, "prima");
    EXPECT_EQ(appuntiArrivati(*c.altro), "prima") << "a peer that never says takes texts";

    const auto detta = [&](std::string_view chiave) {
        return b.finche([&] { return testing::Value(b.righe, testing::Contains(riga(chiave))); });
    };
    c.manda(Messaggio{.tipo = TipoMessaggio::appuntiAccolti, .giu = 0});
    ASSERT_TRUE(detta("pcl.appunti.altro.spento"));
    const int letture = b.appunti->reads();
    copia(b, "resta qui");
    EXPECT_EQ(b.appunti->reads(), letture) << "not even read";

    c.manda(Messaggio{.tipo = TipoMessaggio::appuntiAccolti, .giu = 1});
    ASSERT_TRUE(detta("pcl.appunti.altro.acceso"));
    copia(b, "di nuovo");
    EXPECT_EQ(appuntiArrivati(*c.altro), "di nuovo") << "the first text since";
}

TEST(MotoreControllo, senzaAccessibilitaIlPrimoRecordDiceComeEIlRestoCade) {
    BancoSessione b;
    b.accessibile = false;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    EXPECT_EQ(b.righe.back(), riga("pcl.manca.accessibilita.ricevero.eventi", Tono::guasto));
    const auto prima = b.righe.size();
    c.manda(tasto(0, true));
    c.manda(tasto(0, false));
    ASSERT_TRUE(b.finche([&] { return b.m->ricevuti() == 2; }));
    EXPECT_THAT(righeDa(b, prima), ElementsAre(riga("pcl.primo.messaggio.ricevuto.dall"),
                                               riga("pcl.posso.eseguirlo.manca.accessibilita", Tono::guasto),
                                               riga("pcl.impostazioni.sistema.privacy.sicurezza"),
                                               riga("pcl.aggiungi.pontecontrollo.metti.spunta")));
    EXPECT_EQ(b.m->eseguiti(), 0);
    EXPECT_TRUE(b.poster->posted().empty());
}

TEST(MotoreControllo, ogniDuecentoEseguitiUnaRigaInConsoleOgniCinquemila) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    const auto prima = b.righe.size();
    const auto console = b.console.size();
    const auto movimento = Contenuto{prova::messaggio(TipoMessaggio::movimento, 0, 0, 0, 10, 10)};
    for (int n = 0; n < 10000; ++n)
        b.m->eventoRicevuto(movimento, false);
    b.pompa();
    std::vector<Riga> attese{riga("pcl.primo.messaggio.ricevuto.dall"),
                             riga("pcl.primo.evento.eseguito.davvero")};
    for (int n = 200; n <= 10000; n += 200)
        attese.push_back({L10n::format("pcl.eseguiti.eventi", {n}), Tono::normale});
    EXPECT_THAT(righeDa(b, prima), testing::ElementsAreArray(attese));
    const auto inConsole = [&](int n) {
        const auto testo = L10n::format("pcl.eseguiti.eventi", {n});
        return std::any_of(b.console.begin() + std::ptrdiff_t(console), b.console.end(),
                           [&](const std::string& riga) { return riga.find(testo) != std::string::npos; });
    };
    for (int n = 200; n <= 10000; n += 200)
        EXPECT_EQ(inConsole(n), n % 5000 == 0) << n;
}

TEST(MotoreControllo, unSecondoCollegamentoMentreUnoEApertoSiChiudeOccupato) {
    BancoSessione b;
    Collegamento primo;
    Collegamento secondo(TipoCollegamento::ethernet, "Bruno");
    b.m->avviaSessione(primo.canale, false);
    b.m->avviaSessione(secondo.canale, false);
    b.pompa();
    EXPECT_TRUE(secondo.altro->finisce());
    EXPECT_EQ(b.m->stato(), StatoPonte::collegato("Anna", false));
    primo.manda(tasto(0, true));
    EXPECT_TRUE(b.finche([&] { return b.m->eseguiti() == 1; })) << "the first session goes on";
}

TEST(MotoreControllo, laFineTardivaDiUnCollegamentoChiusoNonToccaLaSessioneDopo) {
    BancoSessione b;
    Collegamento primo;
    b.m->avviaSessione(primo.canale, false);
    b.pompa();
    b.m->stacca("staccato a mano");
    Collegamento secondo(TipoCollegamento::ethernet, "Bruno");
    b.m->avviaSessione(secondo.canale, false);
    b.pompa();
    // The first link's far end sends, then goes.
    primo.manda(tasto(0, true));
    primo.altro.reset();
    secondo.manda(tasto(1, true));
    ASSERT_TRUE(b.finche([&] { return b.m->eseguiti() == 1; }));
    ASSERT_TRUE(b.finche([&] { return primo.canale.use_count() == 1; }));
    secondo.manda(tasto(1, false));
    ASSERT_TRUE(b.finche([&] { return b.m->eseguiti() == 2; }));
    EXPECT_EQ(b.m->stato(), StatoPonte::collegato("Bruno", false));
    EXPECT_EQ(b.m->ricevuti(), 2);
}

TEST(MotoreControllo, unaSessioneSulWiFiNonPiuPermessoNonParte) {
    struct Strada {
        std::string nome;
        TipoCollegamento strada;
        bool lockdown;
        bool wifi;
        std::optional<Riga> riga; // none: the session starts
    };
    for (const auto& s : {
             Strada{"lockdown", TipoCollegamento::wifi, true, true,
                    riga("pcl.lockdown.stacco", Tono::avviso)},
             Strada{"wifi spento", TipoCollegamento::wifi, false, false,
                    Riga{L10n::format("pcl.raggiunge.solo.via.permesso", {"Anna"}), Tono::avviso}},
             Strada{"wifi permesso", TipoCollegamento::wifi, false, true, std::nullopt},
             Strada{"cavo sotto lockdown", TipoCollegamento::ethernet, true, false, std::nullopt},
         }) {
        for (const bool comando : {false, true}) {
            SCOPED_TRACE(s.nome + (comando ? ", commanding" : ", obeying"));
            BancoSessione b;
            b.deposito->set("controllo.wifi", s.wifi);
            b.lockdown = s.lockdown;
            Collegamento c(s.strada);
            const auto prima = b.righe.size();
            b.m->avviaSessione(c.canale, comando);
            b.pompa();
            if (s.riga) {
                const auto righe = righeDa(b, prima);
                ASSERT_FALSE(righe.empty());
                EXPECT_EQ(righe.front(), *s.riga);
                EXPECT_TRUE(c.altro->finisce());
                EXPECT_FALSE(b.m->inSessione());
            } else {
                EXPECT_EQ(b.m->stato(), StatoPonte::collegato("Anna", comando));
            }
        }
    }
}

// A real dial of this process to the engine's listener, from 127.0.0.1; its
// result once it has come.
struct Richiedente {
    using Esito = std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>;
    std::shared_ptr<std::optional<Esito>> esito = std::make_shared<std::optional<Esito>>();

    explicit Richiedente(std::uint16_t porta) {
        Chiamante::chiama({"Qui",
                           "",
                           porta,
                           {{TipoCollegamento::ethernet, "127.0.0.1"}},
                           Percorso{"127.0.0.1", "", "Qui", TipoCollegamento::ethernet, "127.0.0.1"}},
                          std::make_shared<ChiamataInCorso>(), {},
                          [esito = esito](Esito e) { *esito = std::move(e); }, {1280, 800});
    }
    // The link of a yes, taken out of the result.
    std::shared_ptr<CanaleControllo> prendiCanale() const {
        auto* c = std::get_if<std::shared_ptr<CanaleControllo>>(&**esito);
        return c ? std::move(*c) : nullptr;
    }
};

// Whether `fatto` holds before 15 s have passed, asked without running
// either main queue: what the listener posts waits there meanwhile.
bool senzaPompare(const std::function<bool()>& fatto) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fatto() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fatto();
}

TEST(MotoreControllo, unSiCheArrivaDopoLoSpegnimentoOLaPausaNonApreNulla) {
    struct Caso {
        const char* nome;
        bool consentito; // stored as allowed: answered yes without a question
        std::function<void(MotoreControllo&)> ferma;
    };
    for (const auto& caso : {
             Caso{"Allow pressed after the user switched off", false,
                  [](MotoreControllo& m) { m.spegniDaUtente(); }},
             Caso{"Allow pressed after the pause for a screen", false,
                  [](MotoreControllo& m) { m.sospendiPerSchermo(); }},
             Caso{"a stored allow completing after the switch-off", true,
                  [](MotoreControllo& m) { m.spegni(); }},
         }) {
        SCOPED_TRACE(caso.nome);
        AutorizzazioniControllo::dimenticaTutte();
        if (caso.consentito)
            AutorizzazioniControllo::ricorda(*IdentitaControllo::chiavePubblica(), "Qui",
                                             DecisioneControllo::consentito);
        BancoSessione b;
        std::vector<std::function<void(bool)>> domande;
        int decadute = 0;
        b.m->suRichiesta = [&](const std::string&, const std::vector<std::uint8_t>&, const std::string&,
                               std::function<void(bool)> risposta) {
            domande.push_back(std::move(risposta));
        };
        b.m->suRichiestaDecaduta = [&] { ++decadute; };
        Richiedente richiedente(b.m->stato().porta);
        if (caso.consentito) {
            // The handshake is through and the yes waits on the main queue:
            // it is given, then control goes off before its link arrives.
            ASSERT_TRUE(senzaPompare([] { return DomandaInCorso::occupata(); }));
            ASSERT_TRUE(MainQueue::shared().runUntil([] { return !DomandaInCorso::occupata(); },
                                                     std::chrono::seconds(15)));
        } else {
            ASSERT_TRUE(b.finche([&] { return !domande.empty(); })) << "the question is on screen";
        }
        caso.ferma(*b.m);
        ASSERT_TRUE(b.finche([&] { return richiedente.esito->has_value(); })) << "the caller is answered";
        if (!domande.empty()) domande.front()(true);
        if (auto canale = richiedente.prendiCanale()) {
            // Its yes had gone already: what it sends performs nothing, and its link ends.
            bool finito = false;
            canale->suMessaggio([](const Contenuto&) {});
            canale->suFine([&](const std::string&) { finito = true; });
            canale->mandaEvento(tasto(0, true));
            EXPECT_TRUE(b.finche([&] { return finito; }));
            TestControllo::chiudiQui(canale);
        } else {
            const auto& errore = std::get<ErroreSaluto>(**richiedente.esito);
            const auto* controllo = std::get_if<ErroreControllo>(&errore);
            ASSERT_TRUE(controllo);
            EXPECT_EQ(controllo->caso(), ErroreControllo::Caso::rifiutato);
        }
        b.pompa();
        EXPECT_FALSE(b.m->inSessione());
        EXPECT_EQ(b.m->stato(), StatoPonte::spento());
        EXPECT_TRUE(b.poster->posted().empty());
        EXPECT_EQ(decadute, caso.consentito ? 0 : 1) << "the panel of its question closes";
    }
    AutorizzazioniControllo::dimenticaTutte();
}

TEST(MotoreControllo, unCollegamentoConsegnatoASpentoOInPausaSiChiudeSenzaSessione) {
    struct Caso {
        const char* nome;
        std::function<void(MotoreControllo&)> ferma;
        const char* motivo;
    };
    for (const auto& caso : {
             Caso{"switched off", [](MotoreControllo& m) { m.spegniDaUtente(); }, "pcl.spento"},
             Caso{"paused for a screen", [](MotoreControllo& m) { m.sospendiPerSchermo(); },
                  "pcl.estensione.schermo.corso.funzione"},
         }) {
        for (const bool comando : {false, true}) {
            SCOPED_TRACE(std::string(caso.nome) + (comando ? ", commanding" : ", obeying"));
            BancoSessione b;
            caso.ferma(*b.m);
            b.pompa();
            const auto prima = b.righe.size();
            Collegamento c;
            b.m->avviaSessione(c.canale, comando);
            b.pompa();
            if (comando && !b.m->sospesoPerSchermo()) {
                // A dial may start from off: its session is this user's own.
                EXPECT_TRUE(b.m->inSessione());
                b.m->stacca("fine");
                b.pompa();
                continue;
            }
            EXPECT_THAT(righeDa(b, prima), ElementsAre(riga(caso.motivo, Tono::avviso)));
            EXPECT_TRUE(c.altro->finisce());
            EXPECT_FALSE(b.m->inSessione());
            EXPECT_EQ(b.m->stato(), StatoPonte::spento());
            EXPECT_TRUE(b.poster->posted().empty());
        }
    }
}

TEST(MotoreControllo, senzaIntercettatoreOAttuatoreLaSessioneDiceIlGuastoUnaVolta) {
    using Guasto = MotoreControllo::Guasto;
    struct Caso {
        const char* nome;
        bool comando;
        // An interceptor whose tap cannot start, else none can be made.
        bool intercettatoreSpento;
        Guasto guasto;
        Riga riga;
    };
    for (const auto& caso : {
             Caso{"no interceptor", true, false, Guasto::intercettatore,
                  riga("pcl.riesco.intercettare.server.x", Tono::guasto)},
             // The interceptor's own note says why.
             Caso{"an interceptor that cannot start", true, true, Guasto::intercettatore,
                  riga("pcl.riesco.intercettare.manca.accessibilita")},
             Caso{"no injector", false, false, Guasto::attuatore,
                  riga("pcl.riesco.eseguire.server.x", Tono::guasto)},
         }) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        const auto input = std::make_shared<FakeRawInput>();
        input->refuse(true);
        auto m = b.crea([&](MotoreControllo::Ambiente& a) {
            a.accessibilita = [] { return true; };
            a.creaIntercettatore = [&](std::shared_ptr<Tendina>) -> std::unique_ptr<Intercettatore> {
                if (!caso.intercettatoreSpento) return nullptr;
                return std::make_unique<Intercettatore>(Intercettatore::Collegamenti{
                    input, std::make_shared<RecordingEventTap>(), WireKeyCodes::compiled("us"),
                    std::make_shared<FakeActiveWindow>(), b.monitor, nullptr, &b.principale});
            };
            a.creaAttuatore = [] { return std::unique_ptr<Attuatore>(); };
        });
        m->accendi();
        b.scarica();
        Collegamento c;
        const auto prima = b.righe.size();
        m->avviaSessione(c.canale, caso.comando);
        c.manda(tasto(0, true));
        c.manda(tasto(0, false));
        // Clipboard text comes after them on the same link: once it is in, they were handled.
        ASSERT_TRUE(c.altro->manda(Contenuto{Contenuto::Appunti{"dopo"}}));
        ASSERT_TRUE(TestControllo::aspetta([&] {
            b.scarica();
            return b.appunti->written() == "dopo";
        }));
        b.scarica();
        const auto righe = righeDa(b, prima);
        EXPECT_EQ(std::count(righe.begin(), righe.end(), caso.riga), 1);
        EXPECT_EQ(m->guasto(), caso.guasto);
        EXPECT_EQ(m->stato(), StatoPonte::collegato("Anna", caso.comando)) << "the session stays open";

        m->stacca("fine");
        b.scarica();
        EXPECT_EQ(m->guasto(), std::nullopt);
    }
}

TEST(MotoreControllo, gliEventiPersiVersoIlServerXSiDiconoUnaVoltaPerSessione) {
    BancoSessione b;
    const Riga persi{L10n::text("pcl.server.x.interrotto.eventi.persi"), Tono::guasto};
    for (int sessione = 1; sessione <= 2; ++sessione) {
        SCOPED_TRACE(sessione);
        Collegamento c;
        b.m->avviaSessione(c.canale, false);
        b.pompa();
        if (sessione == 1) {
            c.manda(tasto(0, true));
            c.manda(tasto(0, false));
            ASSERT_TRUE(b.finche([&] { return b.m->eseguiti() == 2; }));
            EXPECT_EQ(b.m->guasto(), std::nullopt) << "while X takes them";
            b.poster->setBroken(true);
        }
        const auto righe = b.righe.size();
        const auto stati = b.stati.size();
        for (std::uint16_t codice = 1; codice <= 3; ++codice) {
            c.manda(tasto(codice, true));
            c.manda(tasto(codice, false));
        }
        ASSERT_TRUE(b.finche([&] { return b.m->eseguiti() == (sessione == 1 ? 8 : 6); }));
        const auto dopo = righeDa(b, righe);
        EXPECT_EQ(std::count(dopo.begin(), dopo.end(), persi), 1);
        EXPECT_EQ(b.m->guasto(), MotoreControllo::Guasto::eventiPersi);
        ASSERT_GT(b.stati.size(), stati) << "the windows are told";
        EXPECT_EQ(b.stati.back(), StatoPonte::collegato("Anna", false));
        b.m->stacca("fine");
        b.pompa();
    }
}

// The engine's two clocks move on together, as on a real machine: the one
// the cap on presses reads and the one its timer runs on.
void passa(BancoSessione& b, double secondi) {
    b.uptime = b.uptime + secondi;
    b.avanza(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)));
}

// The keys that the posted events leave held, and the ups that came for no
// key held.
struct Tenuti {
    std::set<std::uint8_t> tasti;
    int suSenzaGiu = 0;
};

Tenuti tenuti(const std::vector<RecordingEventPoster::Posted>& eventi) {
    Tenuti t;
    for (const auto& e : eventi) {
        if (e.kind != RecordingEventPoster::Posted::Kind::key) continue;
        if (e.down)
            t.tasti.insert(e.code);
        else if (!t.tasti.erase(e.code))
            ++t.suSenzaGiu;
    }
    return t;
}

std::vector<RecordingEventPoster::Posted> tasti(const std::vector<RecordingEventPoster::Posted>& eventi) {
    std::vector<RecordingEventPoster::Posted> soloTasti;
    std::copy_if(eventi.begin(), eventi.end(), std::back_inserter(soloTasti),
                 [](const auto& e) { return e.kind == RecordingEventPoster::Posted::Kind::key; });
    return soloTasti;
}

TEST(MotoreControllo, unaRafficaOltreCentoPressioniAlSecondoArrivaTuttaInOrdineInRitardo) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    const auto prima = b.righe.size();
    // 500 keys typed within one second, on 40 keys that map, then a move.
    const double inizio = b.uptime;
    for (int n = 0; n < 500; ++n) {
        const std::uint16_t codice = std::uint16_t(n % 40);
        b.m->eventoRicevuto(Contenuto{tasto(codice, true)}, false);
        b.m->eventoRicevuto(Contenuto{tasto(codice, false)}, false);
        passa(b, 0.002);
    }
    b.m->eventoRicevuto(Contenuto{prova::messaggio(TipoMessaggio::movimento, 0, 0, 0, 100, 200)}, false);
    const auto giuFinora = [&] { return b.premuti(RecordingEventPoster::Posted::Kind::key, true); };
    EXPECT_EQ(giuFinora(), 100u) << "the first second's hundred";
    while (giuFinora() < 500 && b.uptime - inizio < 10) {
        passa(b, 0.01);
        const double trascorsi = b.uptime - inizio;
        ASSERT_LE(giuFinora(), 100 * (std::size_t(trascorsi) + 1)) << "at most 100 in any second";
    }
    EXPECT_GE(b.uptime - inizio, 4.0) << "late";

    const auto eventi = b.poster->posted();
    const auto premuti = tasti(eventi);
    ASSERT_EQ(premuti.size(), 1000u);
    for (std::size_t n = 0; n < 500; ++n) {
        const auto giu = premuti[2 * n], su = premuti[2 * n + 1];
        ASSERT_TRUE(giu.down && !su.down && giu.code == su.code) << n;
        ASSERT_EQ(giu.code, premuti[2 * (n % 40)].code) << "in the order typed";
    }
    EXPECT_EQ(eventi.back().kind, RecordingEventPoster::Posted::Kind::move) << "nothing overtakes the keys";
    b.m->stacca("basta");
    b.pompa();
    for (const auto& r : righeDa(b, prima))
        EXPECT_NE(r.tono, Tono::avviso) << r.testo;
}

TEST(MotoreControllo, unaPioggiaOltreCinqueSecondiDiPressioniScartaEDiceUnaVoltaSenzaLasciarePremuto) {
    struct Caso {
        std::string nome;
        std::function<void(BancoSessione&)> manda; // within one second
        std::size_t giuEseguiti;
        std::uint64_t scartati;
    };
    const auto pressioni = [](int quante) {
        return [quante](BancoSessione& b) {
            for (int n = 0; n < quante; ++n) {
                const std::uint16_t codice = std::uint16_t(n % 40);
                b.m->eventoRicevuto(Contenuto{tasto(codice, true)}, false);
                b.m->eventoRicevuto(Contenuto{tasto(codice, false)}, false);
                passa(b, 1.0 / quante);
            }
        };
    };
    // A key held down and repeating, let go at the end.
    const auto ripetuto = [](BancoSessione& b) {
        for (int n = 0; n < 3000; ++n) {
            b.m->eventoRicevuto(Contenuto{tasto(7, true)}, false);
            passa(b, 1.0 / 3000);
        }
        b.m->eventoRicevuto(Contenuto{tasto(7, false)}, false);
    };
    const std::size_t passano = TettoPressioni::massimoAlSecondo + TettoPressioni::giuInAttesa;
    for (const auto& caso : {
             Caso{"keys pressed and let go", pressioni(3000), passano, 2 * (3000 - passano)},
             Caso{"a key repeating", ripetuto, passano, 3000 - passano},
         }) {
        SCOPED_TRACE(caso.nome);
        BancoSessione b;
        Collegamento c;
        b.m->avviaSessione(c.canale, false);
        b.pompa();
        const auto prima = b.righe.size();
        for (int volta = 0; volta < 2; ++volta) {
            b.poster->clearPosted();
            caso.manda(b);
            for (int decimi = 0; decimi < 100; ++decimi)
                passa(b, 0.1);
            const auto eventi = b.poster->posted();
            EXPECT_EQ(b.premuti(RecordingEventPoster::Posted::Kind::key, true), caso.giuEseguiti);
            const auto t = tenuti(eventi);
            EXPECT_TRUE(t.tasti.empty()) << t.tasti.size() << " keys left held";
            EXPECT_EQ(t.suSenzaGiu, 0);
        }
        const auto avvisi = righeDa(b, prima);
        EXPECT_EQ(std::count(avvisi.begin(), avvisi.end(), riga("pcl.tasti.troppi", Tono::avviso)), 1)
            << "told once in the session";
        b.m->stacca("basta");
        b.pompa();
        const auto righe = righeDa(b, prima);
        EXPECT_EQ(std::count(righe.begin(), righe.end(),
                             Riga{L10n::format("pcl.tasti.scartati", {2 * caso.scartati}), Tono::avviso}),
                  1);
    }
}

TEST(MotoreControllo, allaFineDellaSessioneCioCheAttendeIlTettoCadeEContato) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    const auto prima = b.righe.size();
    for (int n = 0; n < 300; ++n) {
        b.m->eventoRicevuto(Contenuto{tasto(std::uint16_t(n % 40), true)}, false);
        b.m->eventoRicevuto(Contenuto{tasto(std::uint16_t(n % 40), false)}, false);
    }
    EXPECT_EQ(b.premuti(RecordingEventPoster::Posted::Kind::key, true), 100u);
    b.m->stacca("basta");
    b.pompa();
    const auto righe = righeDa(b, prima);
    EXPECT_EQ(std::count(righe.begin(), righe.end(),
                         Riga{L10n::format("pcl.tasti.scartati", {2 * 200}), Tono::avviso}),
              1);
    // The timer of that session does nothing any more.
    const auto dopo = b.poster->posted().size();
    passa(b, 5);
    EXPECT_EQ(b.poster->posted().size(), dopo);
    EXPECT_TRUE(tenuti(b.poster->posted()).tasti.empty());
}

TEST(MotoreControllo, quelloCheIlCollegamentoNonHaPotutoMandareSiDiceAllaFine) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    const auto prima = b.righe.size();
    // The other computer reads nothing, and its socket takes little.
    const int poco = 4096;
    ::setsockopt(c.altro->fd(), SOL_SOCKET, SO_RCVBUF, &poco, sizeof poco);
    for (int n = 0; n < 20000; ++n)
        c.canale->mandaEvento(tasto(std::uint16_t(n % 40), true));
    ASSERT_GT(c.canale->conti().scartatiInCoda, 0u);
    b.m->stacca("basta");
    b.pompa();
    const auto righe = righeDa(b, prima);
    EXPECT_EQ(
        std::count(righe.begin(), righe.end(),
                   Riga{L10n::format("pcl.non.partiti", {c.canale->conti().scartatiInCoda}), Tono::avviso}),
        1);
}

TEST(MotoreControllo, laRagioneDellaFineSiScrivePulita) {
    BancoSessione b;
    Collegamento c;
    b.m->avviaSessione(c.canale, false);
    b.pompa();
    c.canale->chiudi("fine\u202E\ndal pari");
    ASSERT_TRUE(b.finche([&] { return !b.m->inSessione(); }));
    EXPECT_EQ(b.righe.back().testo, Testo::perMostrare("fine\u202E\ndal pari"));
    EXPECT_EQ(b.righe.back().testo.find('\n'), std::string::npos);
    EXPECT_EQ(b.righe.back().testo.find("\u202E"), std::string::npos);
}

TEST(MotoreControllo, finitaLaSessioneSulWiFiVietatoSiSpegneESiRiaccendeAltrove) {
    for (const bool cavo : {false, true}) {
        SCOPED_TRACE(cavo ? "a cable to go on over" : "nothing else");
        BancoSessione b(cavo ? Banco::Rete::cavoEWiFi : Banco::Rete::soloWiFi);
        b.deposito->set("controllo.wifi", true);
        b.m->spegni();
        b.m->accendi();
        b.pompa();
        Collegamento c(TipoCollegamento::wifi);
        b.m->avviaSessione(c.canale, false);
        b.m->impostaWiFi(false);
        b.pompa();
        ASSERT_TRUE(b.m->stato().eCollegato());
        const auto prima = b.righe.size();
        c.altro.reset();
        ASSERT_TRUE(b.finche([&] { return !b.m->stato().eCollegato(); }));
        b.pompa();
        auto righe = righeDa(b, prima);
        ASSERT_GE(righe.size(), 2u);
        EXPECT_EQ(righe[0], riga("pcl.strada.stavo.usando.permessa", Tono::avviso));
        EXPECT_EQ(righe[1], riga("pcl.spento")) << "the inner end, with the switch-off's reason";
        if (cavo) {
            EXPECT_EQ(righe[2],
                      (Riga{L10n::format("pcl.continuo.quello", {nomeDi(b, "eth0")}), Tono::normale}));
            EXPECT_EQ(b.m->stato().caso, Caso::inAscolto);
        } else {
            EXPECT_EQ(righe.size(), 2u);
            EXPECT_EQ(b.m->stato(), StatoPonte::senzaCavo());
        }
    }
}

// A listening engine commanding Anna with an interceptor over recorded
// input, a fake login session and a screen saver the test turns on; the
// curtain comes from the application's hook, as in the real launch.
struct BancoComando : Banco {
    struct SalvaschermoFinto final : X11ScreenSaverState::Osservazione {};

    std::shared_ptr<FakeRawInput> input = std::make_shared<FakeRawInput>();
    std::shared_ptr<RecordingEventTap> tap = std::make_shared<RecordingEventTap>();
    std::shared_ptr<TendinaRegistrata> tendina = std::make_shared<TendinaRegistrata>();
    std::shared_ptr<FakeLoginSession> login = std::make_shared<FakeLoginSession>();
    // What the engine asked to hear when the saver turns on; empty while not watched.
    std::function<void()> salvaschermoAcceso;
    std::shared_ptr<MotoreControllo> m;
    Collegamento c;

    BancoComando() {
        monitor->set({prova::monitor(1, 0, 0, 1920, 1080, true)});
        login->setState({false, true, false});
        m = crea([this](MotoreControllo::Ambiente& a) {
            a.creaIntercettatore = [this](std::shared_ptr<Tendina> daApplicazione) {
                return std::make_unique<Intercettatore>(Intercettatore::Collegamenti{
                    input, tap, WireKeyCodes::compiled("us"), std::make_shared<FakeActiveWindow>(), monitor,
                    std::move(daApplicazione), &principale});
            };
            a.sessione = [this] { return login; };
            a.salvaschermo = [this](WorkQueue& coda, std::function<void()> acceso) {
                EXPECT_EQ(&coda, &principale);
                salvaschermoAcceso = std::move(acceso);
                return std::make_unique<SalvaschermoFinto>();
            };
        });
        m->creaTendina = [this] { return tendina; };
        m->accendi();
        m->avviaSessione(c.canale, true);
        pompa();
    }
    ~BancoComando() {
        m->stacca("fine");
        pompa();
    }
    void pompa() {
        for (int giro = 0; giro < 4; ++giro) {
            principale.drain();
            MainQueue::shared().drain();
        }
    }
    // Pushed through the right edge: control goes to the other computer.
    void vaiDiLa() {
        std::uint32_t tempo = 1000;
        for (int spinta = 0; spinta < 10; ++spinta) {
            tap->setPointer(PointerState{1919, 540, 0});
            input->motion(5, 0, tempo += 50);
        }
        pompa();
    }
};

TEST(MotoreControllo, ilSonnoIlBloccoLInattivitaOIlSalvaschermoRiportanoQuiIlCursore) {
    struct Evento {
        std::string nome;
        std::function<void(BancoComando&)> fai;
    };
    for (const auto& e : {
             Evento{"sleep", [](BancoComando& b) { b.login->sleep(); }},
             Evento{"lock request", [](BancoComando& b) { b.login->requestLock(); }},
             Evento{"locked", [](BancoComando& b) { b.login->setState({true, true, false}); }},
             Evento{"left the front", [](BancoComando& b) { b.login->setState({false, false, false}); }},
             Evento{"idle", [](BancoComando& b) { b.login->setState({false, true, true}); }},
             Evento{"screen saver on",
                    [](BancoComando& b) {
                        ASSERT_TRUE(b.salvaschermoAcceso);
                        b.salvaschermoAcceso();
                    }},
         }) {
        SCOPED_TRACE(e.nome);
        BancoComando b;
        EXPECT_EQ(b.righe.back().testo, L10n::format("pcl.porta.cursore.bordo.continua",
                                                     {BordoDiUscita(BordoDiUscita::destro).descrizione()}));
        b.vaiDiLa();
        ASSERT_TRUE(b.m->diLa());
        EXPECT_TRUE(b.tap->grabbed());
        EXPECT_EQ(b.tendina->etichetta, L10n::format("pcl.tendina.comandi", {"Anna"}));
        EXPECT_FALSE(b.c.ricevi(1).empty()) << "the interceptor's records go out on the session's link";

        e.fai(b);
        b.pompa();
        EXPECT_FALSE(b.m->diLa());
        EXPECT_FALSE(b.tap->grabbed()) << "a locker's grab can succeed";
        EXPECT_TRUE(b.m->stato().eCollegato()) << "the session goes on";
    }
}

// The machine's sleep waits for the pointer to come home: a delay
// inhibitor held while commanding, let go once it is home, taken again at
// the wake, let go at the session's end.
TEST(MotoreControllo, ilSonnoAttendeIlRitornoDelCursoreConUnRitardoRipresoAlRisveglio) {
    using Richieste = std::vector<std::pair<std::string, bool>>;
    // Why each was asked, and whether it was let go.
    const auto richieste = [](BancoComando& b) {
        Richieste viste;
        for (const auto& r : b.login->requests())
            viste.emplace_back(r.why + (r.what == LoginSession::Inhibit::sleepDelay ? " (delay)" : ""),
                               r.released);
        return viste;
    };
    const std::string ritardo = std::string(VegliaBlocco::motivoRitardo) + " (delay)";
    BancoComando b;
    EXPECT_EQ(richieste(b), (Richieste{{ritardo, false}}));
    b.vaiDiLa();
    ASSERT_TRUE(b.m->diLa());

    b.login->sleep();
    b.pompa();
    EXPECT_FALSE(b.m->diLa());
    EXPECT_EQ(richieste(b), (Richieste{{ritardo, true}})) << "let go once the pointer is home";

    b.login->wake();
    b.pompa();
    EXPECT_EQ(richieste(b), (Richieste{{ritardo, true}, {ritardo, false}})) << "taken again after the wake";

    b.m->stacca("fine");
    b.pompa();
    EXPECT_EQ(richieste(b), (Richieste{{ritardo, true}, {ritardo, true}})) << "the session's end lets it go";
}

TEST(MotoreControllo, iRecordDegliSchermiSiRaccolgonoSoloInOrdine) {
    const auto r = [](std::uint8_t giu, std::uint16_t codice, float x) {
        return prova::messaggio(TipoMessaggio::scrivania, giu, codice, 0, 100, 50, x, 0);
    };
    struct Raccolta {
        std::string nome;
        std::vector<Messaggio> records;
        std::vector<std::optional<std::size_t>> esiti; // screens given back after each record
    };
    for (const auto& c : {
             Raccolta{
                 "three in order", {r(0, 3, 0), r(1, 3, 100), r(2, 3, 200)}, {std::nullopt, std::nullopt, 3}},
             Raccolta{
                 "index 1 first", {r(1, 2, 100), r(0, 2, 0), r(1, 2, 100)}, {std::nullopt, std::nullopt, 2}},
             Raccolta{"count 0 at once", {r(0, 3, 0), r(5, 0, 0)}, {std::nullopt, 1}},
             Raccolta{"a lost record starts over",
                      {r(0, 3, 0), r(2, 3, 200), r(1, 3, 100)},
                      {std::nullopt, std::nullopt, std::nullopt}},
         }) {
        SCOPED_TRACE(c.nome);
        std::vector<Rettangolo> raccolti;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const auto esito = MotoreControllo::raccogliScrivania(c.records[i], raccolti);
            EXPECT_EQ(esito ? std::optional(esito->size()) : std::nullopt, c.esiti[i]) << i;
        }
    }
    std::vector<Rettangolo> molti(300, Rettangolo{0, 0, 10, 10});
    const auto records = MotoreControllo::messaggiScrivania(molti);
    ASSERT_EQ(records.size(), 255u);
    EXPECT_EQ(records.back().giu, 254);
    EXPECT_EQ(records.back().codice, 255);
}

TEST(MotoreControllo, ilBordoSiSalvaESiRicarica) {
    Banco b;
    auto m = b.crea();
    m->impostaBordo(BordoDiUscita::sinistro);
    b.scarica();
    EXPECT_EQ(b.deposito->string("controllo.bordo"), "sinistro");
    EXPECT_EQ(b.righe.back().testo, L10n::format("pcl.cursore.uscira.bordo",
                                                 {BordoDiUscita(BordoDiUscita::sinistro).descrizione()}));
    for (const auto& [salvato, atteso] :
         std::vector<std::pair<std::string, BordoDiUscita>>{{"sinistro", BordoDiUscita::sinistro},
                                                            {"destro", BordoDiUscita::destro},
                                                            {"alto", BordoDiUscita::destro}}) {
        SCOPED_TRACE(salvato);
        b.deposito->set("controllo.bordo", salvato);
        auto nuovo = b.crea();
        nuovo->caricaBordo();
        EXPECT_EQ(nuovo->bordo(), atteso);
    }
}

TEST(MotoreControllo, unaRichiestaSenzaFinestraApreLaFinestraOppureDiceNo) {
    for (const bool installa : {false, true}) {
        SCOPED_TRACE(installa ? "the window installs its handler" : "no window");
        Banco b;
        auto m = b.crea();
        int aperture = 0;
        std::vector<std::string> chieste;
        m->apriFinestra = [&] {
            ++aperture;
            if (installa)
                m->suRichiesta = [&](const std::string& nome, const std::vector<std::uint8_t>&,
                                     const std::string& codice,
                                     std::function<void(bool)>) { chieste.push_back(nome + " " + codice); };
        };
        std::optional<bool> risposta;
        m->richiestaInArrivo("Anna", {1, 2, 3}, "123456", [&](bool si) { risposta = si; });
        b.scarica();
        EXPECT_EQ(aperture, 1);
        EXPECT_EQ(b.righe.back().testo, L10n::format("pcl.chiede.comandare.questo.mac",
                                                     {"Anna", "\u2022\u2022\u2022\u2022\u2022\u2022"}));
        if (installa) {
            EXPECT_THAT(chieste, ElementsAre("Anna 123456"));
            EXPECT_FALSE(risposta);
        } else {
            EXPECT_EQ(risposta, false);
        }
    }
}

struct BancoFinestra {
    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("controllo", cartella.path());
    std::shared_ptr<TestMotoreControllo> motore = TestMotoreControllo::crea(principale, *deposito);
};

TEST(TestMotoreControllo, statoPubblicatoEAzioniRegistrate) {
    BancoFinestra b;
    auto& t = b.motore;
    std::vector<StatoPonte> stati;
    t->suStato = [&](const StatoPonte& s) { stati.push_back(s); };

    struct Caso {
        StatoPonte stato;
        std::optional<MotoreControllo::Sessione> sessione;
    };
    for (const auto& c :
         {Caso{StatoPonte::inCorso("Anna"), MotoreControllo::Sessione{"Anna", true, true}},
          Caso{StatoPonte::collegato("Bruno", false), MotoreControllo::Sessione{"Bruno", false, false}},
          Caso{StatoPonte::collegato("Bruno", true), MotoreControllo::Sessione{"Bruno", true, false}},
          Caso{StatoPonte::inAscolto(5100), std::nullopt}, Caso{StatoPonte::senzaCavo(), std::nullopt},
          Caso{StatoPonte::spento(), std::nullopt}}) {
        t->impostaStato(c.stato);
        const auto s = t->sessioneAttuale();
        ASSERT_EQ(s.has_value(), c.sessione.has_value());
        if (s) {
            EXPECT_EQ(s->nome, c.sessione->nome);
            EXPECT_EQ(s->comando, c.sessione->comando);
            EXPECT_EQ(s->inAllestimento, c.sessione->inAllestimento);
        }
        EXPECT_EQ(t->inSessione(), c.sessione.has_value());
    }
    b.principale.drain();
    EXPECT_EQ(stati.size(), 6u);

    t->accendi();
    t->impostaWiFi(true);
    MacDaComandare anna;
    anna.nome = "Anna";
    t->comanda(anna);
    t->stacca("basta");
    EXPECT_THAT(t->azioni, ElementsAre("accendi", "impostaWiFi true", "comanda Anna", "stacca basta"));
    EXPECT_TRUE(t->wifiAmmesso());
}

TEST(TestMotoreControllo, laStradaDaMostrareMetteIlCavoPrimaDelWiFi) {
    BancoFinestra b;
    auto& t = b.motore;
    auto mac = [](std::string nome, std::optional<TipoCollegamento> tipo) {
        MacDaComandare m;
        m.nome = m.servizio = nome;
        if (tipo) {
            m.percorso.emplace();
            m.percorso->tipo = *tipo;
        }
        return m;
    };
    t->impostaTrovati({mac("A", TipoCollegamento::wifi), mac("B", TipoCollegamento::thunderbolt),
                       mac("C", TipoCollegamento::wifi), mac("D", std::nullopt)});
    EXPECT_EQ(t->stradaDaMostrare(), TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare() +
                                         " + " + TipoCollegamento(TipoCollegamento::wifi).nomeDaMostrare());
}

} // namespace
} // namespace orvanto
