// One side of a control session for end-to-end tests: the real control
// engine in a process of its own, on the X server of DISPLAY, with its own
// folders and identity, driven by lines on standard input and telling what
// it does as lines on standard output. Discovery is left out: the test gives
// the other side's port.
//
// Lines: "chiave <hex>", "stato <caso> <porta|nome>", "riga <testo>".
// Commands: "accendi", "consenti <chiave hex>" (store an allow for that key),
// "comanda <porta>" (command the engine listening there on 127.0.0.1),
// "stacca", "esci", and for the login session, which is a fake one here:
// "sonno", "blocco" (a lock request), "lasciata" (the session leaves the front);
// "tieni <ms>" holds the main queue that long, as a busy one would.

#include "PeerRighe.hpp"
#include "control/MotoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/IdentitaControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/session/FakeLoginSession.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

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
        parole >> porta;
        MacDaComandare altro;
        altro.nome = altro.servizio = "altro";
        altro.porta = porta;
        altro.candidati = {{TipoCollegamento::ethernet, "127.0.0.1"}};
        motore.comanda(altro);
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
    } else if (comando == "stacca") {
        motore.stacca("staccato dalla prova");
    } else if (comando == "esci") {
        motore.stacca("fine della prova");
        finito = true;
    }
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    MainQueue& principale = MainQueue::shared();
    const auto chiave = IdentitaControllo::chiavePubblica();
    if (!chiave) return 3;
    di("chiave " + AutorizzazioniControllo::esadecimale(*chiave));

    auto ambiente = MotoreControllo::Ambiente::vero();
    ambiente.creaScoperta = [] { return std::make_unique<SenzaScoperta>(); };
    ambiente.console = [](const std::string&) {};
    ambiente.sessione = [] { return std::shared_ptr<LoginSession>(sessione); };
    const auto motore = MotoreControllo::crea(std::move(ambiente));
    motore->suStato = [](const StatoPonte& s) {
        di(std::string("stato ") + nomeDi(s.caso) + " " +
           (s.caso == StatoPonte::Caso::inAscolto ? std::to_string(s.porta) : s.nome));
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
