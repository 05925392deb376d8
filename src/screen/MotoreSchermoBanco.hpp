#pragma once

// For tests only: one screen engine on a manual clock, its settings in a
// temporary folder, the interfaces of a fixture, a real listener, the real
// discovery over an in-process directory with scripted route probes, the
// standby classes on their fakes, dials and panels recorded.

#include "control/Attuatore.hpp"
#include "foundation/network/BancoScoperta.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/TestControllo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/clipboard/FakeClipboard.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/input/RecordingEventPoster.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/log/Log.hpp"
#include "screen/AlimentazioneFinta.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/AttesaSchermo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/RitornoDopoStop.hpp"
#include "screen/ScopertaSchermo.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <net/if.h>
#include <ostream>

namespace orvanto {

inline void PrintTo(const StatoSchermo& s, std::ostream* os) {
    static const char* const casi[] = {"inCorso", "inUso", "spento", "senzaRete", "inAscolto"};
    *os << casi[int(s.caso)] << "(" << s.nome << (s.estendo ? ", estendo" : "") << ")";
}

class BancoSchermo : public ::testing::Test {
  public:
    // A dial as the engine asked it; the test answers through its callbacks.
    struct Chiamata {
        DispositivoSchermo dispositivo;
        std::shared_ptr<ChiamataInCorso> inCorso;
        std::uint8_t ruolo = 0;
        std::function<void(std::string)> suCodice;
        std::function<void(SalutoSchermo::Segnale)> suSegnale;
        // Answers whether the engine kept the channel.
        std::function<bool(MotoreSchermo::EsitoChiamata)> completamento;
        Clock::TimePoint quando;
    };

    BancoSchermo() {
        fixture_.link(InterfaceFixture::hardware("enp3s0", "e1000e"));
        fixture_.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
        fixture_.link(InterfaceFixture::wireless("wlp2s0"));
        collega("enp3s0", "192.168.1.5");
        ritorno.centro = {};
        Log::setOutput([this](std::string_view riga) {
            const std::lock_guard chiuso(mutexRighe_);
            const auto inizio = riga.find("] [Schermo] ");
            if (inizio != std::string_view::npos) righe_.emplace_back(riga.substr(inizio + 12));
        });
        registraPannelli();
    }

    ~BancoSchermo() override {
        copione->sblocca();
        motore.reset();
        PannelliSchermo::ripristina();
        Log::setOutput({});
        EXPECT_TRUE(GlobalQueue::waitIdle(std::chrono::seconds(10)));
    }

    MotoreSchermo& crea() {
        MotoreSchermo::Ambiente a;
        a.principale = &principale;
        a.deposito = deposito.get();
        a.interfacce = interfacce();
        a.lockdown = [this] { return lockdown.load(); };
        a.preferenzeRete = [this] { return NetworkPreferences{true, true, wifiPermesso.load()}; };
        a.salvaPreferenzeRete = [this](const NetworkPreferences& p) { wifiPermesso = p.allowWiFi; };
        a.notifiche = &notifiche;
        a.creaScoperta = [this] {
            auto scoperta = ScopertaSchermo::crea(
                directory, principale,
                {.nomeDelComputer = [] { return std::string("Banco di Prova"); },
                 .modello = [] { return std::string("Banco"); },
                 .sonda = [c = copione](
                              const InterfacciaCavo& propria, const Candidato& candidato, int,
                              std::int32_t attesaMs) { return c->sonda(propria, candidato, attesaMs); }});
            scopertaCreata = scoperta;
            return scoperta;
        };
        a.creaAscoltatore = [this] {
            // An identity of its own: a requester of this process presents the process's.
            auto ascoltatore = AscoltatoreSchermo::crea();
            ascoltatore->identita = Crypto::SigningKey::generate();
            ascoltatoreCreato = ascoltatore;
            return ascoltatore;
        };
        a.chiama = [this](DispositivoSchermo d, std::shared_ptr<ChiamataInCorso> c, std::uint8_t ruolo,
                          std::function<void(std::string)> suCodice,
                          std::function<void(SalutoSchermo::Segnale)> suSegnale,
                          std::function<bool(MotoreSchermo::EsitoChiamata)> completamento) {
            chiamate.push_back({std::move(d), std::move(c), ruolo, std::move(suCodice), std::move(suSegnale),
                                std::move(completamento), orologio.now()});
        };
        a.verificaReteLocale = [this](std::function<void(bool)> poi) { verifiche.push_back(std::move(poi)); };
        a.senzaMemoria = [this] { return senzaMemoria; };
        a.segnaAttesa = [this](bool valore) { attese.push_back(valore); };
        a.ritorno = &ritorno;
        a.attesa = &attesa;
        a.creaAttuatore = [this] {
            auto fatto = std::make_unique<Attuatore>(
                Attuatore::Collegamenti{poster, WireKeyCodes::compiled("us"), monitor, &principale});
            attuatore = fatto.get();
            return fatto;
        };
        a.accessibilita = [this] { return accessibilita.load(); };
        a.chiediAccessibilita = [this] { ++accessibilitaChiesta; };
        a.appunti = [this] { return appunti; };
        motore = std::make_unique<MotoreSchermo>(std::move(a));
        motore->suCambiamento["banco"] = [this] { ++notifiche_; };
        return *motore;
    }

    // The engine started as at launch, listening once the first pass is done.
    MotoreSchermo& acceso() {
        crea().avvia();
        scarica();
        EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
        return *motore;
    }

    void collega(const std::string& nome, const std::string& ip) { fixture_.plug(nome, ip); }
    void scollega(const std::string& nome) { fixture_.unplug(nome); }

    // Another screen on the network, reachable at `ip` over Ethernet.
    void pubblica(const std::string& servizio, const std::string& nome, const std::string& ip = "192.168.1.7",
                  const std::string& dev = "mac") {
        copione->raggiungibili(raggiungibili_ = unisci(raggiungibili_, ip));
        pari[servizio] = directory.publish(std::string(ScopertaSchermo::tipoServizio), servizio, 4000,
                                           recordDiProva({{"ips", "eth:" + ip}, {"nome", nome}, {"dev", dev}}), {});
    }
    bool trovato(const std::string& servizio) {
        return aspetta([&] {
            const auto t = motore->trovati();
            return std::any_of(t.begin(), t.end(), [&](const DispositivoSchermo& d) { return d.servizio == servizio; });
        });
    }
    std::vector<std::string> nomiTrovati() const {
        std::vector<std::string> nomi;
        for (const auto& d : motore->trovati()) nomi.push_back(d.nome);
        return nomi;
    }

    void scarica() {
        for (int giro = 0; giro < 4; ++giro) principale.drain();
    }
    // Runs what is due after `quanto` and what that posts in turn.
    void avanza(Clock::Duration quanto) {
        orologio.advance(quanto);
        scarica();
    }
    bool aspetta(const std::function<bool()>& fatto) { return principale.runUntil(fatto, std::chrono::seconds(15)); }

    std::vector<std::string> righe() const {
        const std::lock_guard chiuso(mutexRighe_);
        return righe_;
    }
    bool scritto(const std::string& testo) const {
        const auto r = righe();
        return std::find(r.begin(), r.end(), testo) != r.end();
    }
    std::size_t quante(const std::string& inizio) const {
        const auto r = righe();
        return std::size_t(std::count_if(r.begin(), r.end(), [&](const std::string& l) { return l.starts_with(inizio); }));
    }
    void dimenticaRighe() {
        const std::lock_guard chiuso(mutexRighe_);
        righe_.clear();
    }
    int notificate() const { return notifiche_; }

    ManualClock orologio;
    MainQueue principale{orologio};
    DirectoryDiProva directory{principale};
    std::shared_ptr<Copione> copione = std::make_shared<Copione>();
    // The engine's discovery, whose reports a test may also give by hand.
    std::weak_ptr<ScopertaSchermo> scopertaCreata;
    // The engine's listener, real, on every address of this machine.
    std::weak_ptr<AscoltatoreSchermo> ascoltatoreCreato;
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    std::atomic<bool> lockdown{false};
    std::atomic<bool> wifiPermesso{false};
    bool senzaMemoria = false;
    std::atomic<bool> accessibilita{true};
    int accessibilitaChiesta = 0;
    std::shared_ptr<RecordingEventPoster> poster = std::make_shared<RecordingEventPoster>();
    std::shared_ptr<FakeDisplays> monitor = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeClipboard> appunti = std::make_shared<FakeClipboard>();
    // The engine's injector, once a session that extends made it.
    Attuatore* attuatore = nullptr;
    NotificationCenter notifiche;
    AlimentazioneFinta alimentazione;
    AttesaSchermo attesa{alimentazione, principale, *deposito};
    RitornoDopoStop ritorno{principale};
    std::map<std::string, std::unique_ptr<ServiceDirectory::Publication>> pari;
    std::vector<Chiamata> chiamate;
    std::vector<std::function<void(bool)>> verifiche;
    std::vector<bool> attese;
    // "mostraCifre Anna 123456 20", "chiudiTutto", ... in call order.
    std::vector<std::string> pannelli;
    PannelliSchermo::Decisione decisioneCifre;
    PannelliSchermo::Azione annullaArrivo, confermaArrivo, annullaAvviso, chiudiAvviso;
    std::unique_ptr<MotoreSchermo> motore;

  private:
    InterfaceInfo interfacce() const { return fixture_.liveInfo(); }
    static std::set<std::string> unisci(std::set<std::string> a, const std::string& ip) {
        a.insert(ip);
        return a;
    }
    void registraPannelli() {
        PannelliSchermo::mostraCifre = [this](const std::string& nome, const std::string& codice, int secondi,
                                              PannelliSchermo::Decisione d) {
            pannelli.push_back("mostraCifre " + nome + " " + codice + " " + std::to_string(secondi));
            decisioneCifre = std::move(d);
        };
        PannelliSchermo::mostraCifreInAttesa = [this](const std::string& nome, const std::string& codice) {
            pannelli.push_back("mostraCifreInAttesa " + nome + " " + codice);
        };
        PannelliSchermo::mostraArrivo = [this](const std::string& nome, int secondi, PannelliSchermo::Azione annulla,
                                               PannelliSchermo::Azione conferma) {
            pannelli.push_back("mostraArrivo " + nome + " " + std::to_string(secondi));
            annullaArrivo = std::move(annulla);
            confermaArrivo = std::move(conferma);
        };
        PannelliSchermo::mostraConnessioneInCorso = [this](const std::string& nome,
                                                           const std::optional<std::string>& altro, int secondi,
                                                           PannelliSchermo::Azione annulla,
                                                           PannelliSchermo::Azione chiudi) {
            pannelli.push_back("mostraConnessioneInCorso " + nome + " " + altro.value_or("-") + " " +
                               std::to_string(secondi));
            annullaAvviso = std::move(annulla);
            chiudiAvviso = std::move(chiudi);
        };
        PannelliSchermo::chiudiTutto = [this] { pannelli.push_back("chiudiTutto"); };
        PannelliSchermo::chiusoDallAltro = [this](const std::string& nome) { pannelli.push_back("chiusoDallAltro " + nome); };
        PannelliSchermo::chiudiBarraLibera = [this] { pannelli.push_back("chiudiBarraLibera"); };
    }

    InterfaceFixture fixture_;
    std::set<std::string> raggiungibili_;
    mutable std::mutex mutexRighe_;
    std::vector<std::string> righe_;
    int notifiche_ = 0;
};

} // namespace orvanto
