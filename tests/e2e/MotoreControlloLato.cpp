// One side of a control session for end-to-end tests: the real control
// engine in a process of its own, on the X server of DISPLAY, with its own
// folders and identity, driven by lines on standard input and telling what
// it does as lines on standard output. Discovery is left out: the test gives
// the other side's port.
//
//   orvanto-motore-controllo [--interfaccia wifi|cavo <nome> <indirizzo>]
//
// With --interfaccia the engine knows of that one interface only, with that
// address, as Wi-Fi or as a Thunderbolt cable.
//
// Lines: "chiave <hex>", "stato <caso> <porta|nome>", "riga <testo>",
// "richiesta <nome>" (a computer asks to command this one), "fatto <comando>".
// Commands: "accendi", "consenti <chiave hex>" (store an allow for that key),
// "comanda <porta> [<indirizzo>]" (command the engine listening there, on
// 127.0.0.1 unless told), "rispondi si|no" (to the request), "lockdown"
// (turns it on), "wifi 0|1" (the Wi-Fi setting), "appunti 0|1" (clipboard
// sharing), "stacca", "esci", and for
// the login session, which is a fake one here: "sonno", "blocco" (a lock
// request), "lasciata" (the session leaves the front), "inattiva" (its
// IdleHint); "tieni <ms>" holds the main queue that long, as a busy one would.

#include "PeerRighe.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/Lockdown.hpp"
#include "peer/AscoltatoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/IdentitaControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/session/FakeLoginSession.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

using namespace orvanto;

namespace {

using PeerRighe::daEsadecimale;
using PeerRighe::di;

// Announcing always succeeds and nobody is ever found: the test dials by port.
class SenzaScoperta final : public MotoreControllo::Scoperta {
  public:
    void collega(Collegamenti) override {}
    bool annuncia(std::uint16_t, bool) override { return true; }
    void ritira() override {}
    void cerca() override {}
    void ferma() override {}
    void rifaiStrade() override {}
    void riavviaRicerca() override {}
    bool firmaCambiata(bool) const override { return false; }
    void rinfrescaTXT(bool) override {}
    void ricomincia() override {}
    void dopoCambioCavo() override {}
    void rileggiTutti() override {}
    void verifica(const std::string&, bool,
                  std::function<void(const std::optional<MacDaComandare>&)> risposta) override {
        if (risposta) risposta(std::nullopt);
    }
};

const char* nomeDi(StatoPonte::Caso caso) {
    switch (caso) {
    case StatoPonte::Caso::inAscolto:
        return "inAscolto";
    case StatoPonte::Caso::inCorso:
        return "inCorso";
    case StatoPonte::Caso::collegato:
        return "collegato";
    case StatoPonte::Caso::spento:
        return "spento";
    case StatoPonte::Caso::senzaCavo:
        return "senzaCavo";
    }
    return "?";
}

bool finito = false;
const auto sessione = std::make_shared<FakeLoginSession>();
AscoltatoreControllo::Risposta risposta;

void esegui(MotoreControllo& motore, const std::string& riga) {
    std::istringstream parole(riga);
    std::string comando;
    parole >> comando;
    if (comando == "accendi") {
        motore.accendi();
    } else if (comando == "consenti") {
        std::string chiave;
        parole >> chiave;
        AutorizzazioniControllo::ricorda(daEsadecimale(chiave), "chiamante", DecisioneControllo::consentito);
    } else if (comando == "comanda") {
        int porta = 0;
        std::string indirizzo = "127.0.0.1";
        parole >> porta >> indirizzo;
        MacDaComandare altro;
        altro.nome = altro.servizio = "altro";
        altro.porta = porta;
        altro.candidati = {{TipoCollegamento::ethernet, indirizzo}};
        motore.comanda(altro);
    } else if (comando == "rispondi") {
        std::string si;
        parole >> si;
        if (risposta) std::exchange(risposta, {})(si == "si");
    } else if (comando == "lockdown") {
        Lockdown::imposta(true);
        di("fatto lockdown");
    } else if (comando == "wifi") {
        int ammesso = 1;
        parole >> ammesso;
        motore.impostaWiFi(ammesso != 0);
        di("fatto wifi");
    } else if (comando == "appunti") {
        int condivisi = 1;
        parole >> condivisi;
        motore.impostaAppunti(condivisi != 0);
        di("fatto appunti");
    } else if (comando == "tieni") {
        int ms = 0;
        parole >> ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (comando == "sonno") {
        sessione->sleep();
    } else if (comando == "blocco") {
        sessione->requestLock();
    } else if (comando == "lasciata") {
        sessione->setState({false, false});
    } else if (comando == "inattiva") {
        sessione->setState({false, true, true});
    } else if (comando == "stacca") {
        motore.stacca("staccato dalla prova");
    } else if (comando == "esci") {
        motore.stacca("fine della prova");
        finito = true;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    MainQueue& principale = MainQueue::shared();
    const auto chiave = IdentitaControllo::chiavePubblica();
    if (!chiave) return 3;
    di("chiave " + AutorizzazioniControllo::esadecimale(*chiave));

    auto ambiente = MotoreControllo::Ambiente::vero();
    InterfaceFixture interfacce;
    if (argc == 5 && std::string(argv[1]) == "--interfaccia") {
        const std::string tipo = argv[2], nome = argv[3];
        interfacce.link(tipo == "wifi" ? InterfaceFixture::wireless(nome)
                                       : InterfaceFixture::hardware(nome, "thunderbolt-net"));
        interfacce.address(nome, argv[4]);
        ambiente.interfacce = interfacce.info();
        ambiente.chiama = [info = interfacce.info()](MacDaComandare mac, std::shared_ptr<ChiamataInCorso> chiamata,
                                                     std::function<void(std::string)> suCodice,
                                                     Chiamante::Completamento completamento,
                                                     DimensioneSchermo schermoMio) {
            Chiamante::chiama(std::move(mac), std::move(chiamata), std::move(suCodice), std::move(completamento),
                              schermoMio, info);
        };
        ambiente.creaAscoltatore = [info = interfacce.info()] {
            auto ascoltatore = AscoltatoreControllo::crea();
            ascoltatore->interfacce = info;
            return ascoltatore;
        };
    } else if (argc != 1) {
        return 2;
    }
    ambiente.creaScoperta = [] { return std::make_unique<SenzaScoperta>(); };
    ambiente.console = [](const std::string&) {};
    ambiente.sessione = [] { return std::shared_ptr<LoginSession>(sessione); };
    const auto motore = MotoreControllo::crea(std::move(ambiente));
    motore->suStato = [](const StatoPonte& s) {
        di(std::string("stato ") + nomeDi(s.caso) + " " +
           (s.caso == StatoPonte::Caso::inAscolto ? std::to_string(s.porta) : s.nome));
    };
    motore->suRichiesta = [](const std::string& nome, const std::vector<std::uint8_t>&, const std::string&,
                             std::function<void(bool)> r) {
        risposta = std::move(r);
        di("richiesta " + nome);
    };
    // Without the time the window puts first.
    motore->suRegistro = [](const std::string& riga, Tono) { di("riga " + riga.substr(10)); };

    std::thread([&principale, motore] {
        std::string riga;
        while (std::getline(std::cin, riga))
            principale.async([motore, riga] { esegui(*motore, riga); });
        principale.async([] { finito = true; });
    }).detach();
    principale.runUntil([] { return finito; }, std::chrono::hours(1));
    // The release record and the link's end go out before the process does.
    principale.runUntil([] { return false; }, std::chrono::milliseconds(600));
    std::fflush(stdout);
    std::_Exit(0);
}
