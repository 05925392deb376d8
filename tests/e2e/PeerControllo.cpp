// A control peer for end-to-end tests: the listener or the caller of a
// control link, driven by options and by commands on standard input, telling
// what happens as one line per event on standard output.
//
//   orvanto-peer-controllo ascolta [--risposta si|no|mai|manuale] [--secondi-per-decidere N]
//                                  [--schermo LxA] [--senza-domanda] [--occupa-slot]
//                                  [--decisione consentito|bloccato:<chiave hex>]
//   orvanto-peer-controllo chiama <porta> [--ip A.B.C.D] [--da A.B.C.D] [--servizio NOME]
//   orvanto-peer-controllo ascolta|chiama [<porta>] --saluto versione1|stesso-ruolo|impegno-tradito
//   orvanto-peer-controllo folla <porta> ... (a crowd of callers, see PeerFolla.hpp)
//
// With --saluto the hello is played by hand and is wrong in one way: an
// older version, the role of the side it goes to, or a revealed key other
// than the committed one (the only case where a key is sent: the other side
// must stop at a wrong hello). The script then tells how many bytes came
// back before the other side closed.
//
// Lines: "chiave <hex>", "porta <n>", "codice <cifre>", "richiesta <codice> <nome>",
// "notizia <testo>", "decaduta", "canale <id> <larghezza>x<altezza>",
// "errore <testo>", "messaggio <tipo> <codice> <seq>", "mandati <n>",
// "occupato <0|1>", "fine <motivo>", "ricevuti <n>", "memoria <kB>" (resident memory).
// Commands: "si", "no" (answer the question), "manda <n>", "chiudi", "annulla",
// "stato", "memoria", "conta" (the crowd), "esci", and "dopo <secondi> <comando>"
// (the command after a while).

#include "PeerChiamata.hpp"
#include "PeerFolla.hpp"
#include "PeerRighe.hpp"
#include "foundation/DomandaInCorso.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/AscoltatoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Presa.hpp"
#include "peer/Saluto.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvanto;

namespace {

using PeerRighe::daEsadecimale;
using PeerRighe::di;

struct Stato {
    std::map<std::string, std::string> opzioni;
    std::shared_ptr<AscoltatoreControllo> ascoltatore;
    std::shared_ptr<ChiamataInCorso> chiamata;
    std::shared_ptr<CanaleControllo> canale;
    AscoltatoreControllo::Risposta domanda;
    std::unique_ptr<PeerFolla::Folla> folla;
};

Stato stato;

void tieni(std::shared_ptr<CanaleControllo> canale) {
    stato.canale = canale;
    canale->suMessaggio([](const Contenuto& contenuto) {
        if (const auto* m = std::get_if<Messaggio>(&contenuto.caso))
            di("messaggio " + std::to_string(static_cast<int>(m->tipo)) + " " + std::to_string(m->codice) +
               " " + std::to_string(m->seq));
    });
    canale->suFine([](const std::string& motivo) {
        // As the engine does: the session that ended no longer keeps the listener busy.
        if (stato.ascoltatore) stato.ascoltatore->occupato(false);
        di("fine " + motivo);
    });
    const auto schermo = canale->schermoAltrui();
    di("canale " + canale->idAltrui() + " " + std::to_string(static_cast<long>(schermo.larghezza)) + "x" +
       std::to_string(static_cast<long>(schermo.altezza)));
}

// Records as an input source sends them: every hundredth waits until it has left.
void manda(int quanti) {
    auto canale = stato.canale;
    if (!canale) return;
    GlobalQueue::async("prova.manda", [canale, quanti] {
        for (int i = 0; i < quanti; ++i) {
            const Messaggio m{.tipo = i % 2 ? TipoMessaggio::movimento : TipoMessaggio::tasto,
                              .codice = static_cast<std::uint16_t>(i)};
            if (i % 100 == 99)
                canale->mandaEAspetta(m, 5.0);
            else
                canale->mandaEvento(m);
        }
        canale->mandaEAspetta(Messaggio{.tipo = TipoMessaggio::rilasciaTutto}, 5.0);
        di("mandati " + std::to_string(quanti));
    });
}

void comanda(const std::string& riga) {
    std::istringstream parole(riga);
    std::string comando;
    parole >> comando;
    if (comando == "si" || comando == "no") {
        if (stato.domanda) stato.domanda(comando == "si");
    } else if (comando == "manda") {
        int quanti = 0;
        parole >> quanti;
        manda(quanti);
    } else if (comando == "chiudi") {
        if (stato.canale) stato.canale->chiudi("chiuso a mano");
    } else if (comando == "annulla") {
        if (stato.chiamata) stato.chiamata->annulla();
    } else if (comando == "stato") {
        di(std::string("occupato ") + (stato.ascoltatore && stato.ascoltatore->occupato() ? "1" : "0"));
    } else if (comando == "memoria") {
        di("memoria " + PeerRighe::residente());
    } else if (comando == "conta") {
        if (stato.folla) stato.folla->conta();
    }
}

int ascolta() {
    auto& o = stato.opzioni;
    AscoltatoreControllo::Durate durate;
    if (o.count("secondi-per-decidere"))
        durate.perDecidere = std::chrono::seconds(std::stoi(o["secondi-per-decidere"]));
    auto a = AscoltatoreControllo::crea(durate);
    stato.ascoltatore = a;
    double larghezza = 1440, altezza = 900;
    if (o.count("schermo")) std::sscanf(o["schermo"].c_str(), "%lfx%lf", &larghezza, &altezza);
    a->schermoMio({larghezza, altezza});
    if (o.count("decisione")) {
        const auto testo = o["decisione"];
        const auto due = testo.find(':');
        AutorizzazioniControllo::ricorda(daEsadecimale(testo.substr(due + 1)), "chiamante",
                                         *decisioneControlloDa(testo.substr(0, due)));
    }
    if (o.count("occupa-slot")) DomandaInCorso::apri(DomandaInCorso::Funzione::schermo);
    const std::string risposta = o.count("risposta") ? o["risposta"] : "si";
    if (!o.count("senza-domanda"))
        a->suRichiesta = [risposta](const std::string& nome, const std::vector<std::uint8_t>&,
                                    const std::string& codice, AscoltatoreControllo::Risposta r) {
            di("richiesta " + codice + " " + nome);
            if (risposta == "si" || risposta == "no") r(risposta == "si");
            if (risposta == "manuale") stato.domanda = std::move(r);
        };
    a->suCanale = tieni;
    a->suErrore = [](const std::string& testo) { di("notizia " + testo); };
    a->suRichiestaDecaduta = [] { di("decaduta"); };
    a->avvia();
    di("porta " + std::to_string(a->porta()));
    return 0;
}

int chiama(int porta) {
    auto& o = stato.opzioni;
    const std::optional<std::string> da = o.count("da") ? std::optional(o["da"]) : std::nullopt;
    stato.chiamata = PeerRighe::chiamaControllo(porta, PeerRighe::valore(o, "ip", "127.0.0.1"),
                                                PeerRighe::valore(o, "servizio", "Ascoltatore"), da, {1280, 800}, tieni);
    return 0;
}

// The hello of role `ruolo` with `guasto` in it, on a connected socket;
// then everything the other side sends until it closes, counted.
void recita(int fd, std::uint8_t ruolo, std::string guasto) {
    Presa presa(fd);
    Presa::attesaLettura(fd, std::chrono::seconds(10));
    const Cifratura cifra;
    std::array<std::uint8_t, Saluto::lunghezza> saluto{};
    ByteOrder::write32(saluto.data(), Saluto::magia);
    saluto[4] = guasto == "versione1" ? 1 : Saluto::versione;
    const std::uint8_t altro =
        ruolo == Saluto::ruoloChiamante ? Saluto::ruoloRisponde : Saluto::ruoloChiamante;
    saluto[5] = guasto == "stesso-ruolo" ? altro : ruolo;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), saluto.begin() + 6);
    std::array<std::uint8_t, Saluto::lunghezza> suo{};
    std::size_t ricevuti = 0;
    if (Presa::scriviTutto(fd, saluto) && Presa::leggiTutto(fd, suo)) {
        ricevuti = suo.size();
        if (guasto == "impegno-tradito") Presa::scriviTutto(fd, Cifratura().chiavePubblica());
        std::array<std::uint8_t, 4096> blocco{};
        for (;;) {
            const ssize_t n = ::recv(fd, blocco.data(), blocco.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ricevuti += static_cast<std::size_t>(n);
        }
    }
    di("ricevuti " + std::to_string(ricevuti));
}

bool guastoNoto(const std::string& guasto) {
    return guasto == "versione1" || guasto == "stesso-ruolo" || guasto == "impegno-tradito";
}

int ascoltaRecitando(std::string guasto) {
    const int ascolto = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in qui{};
    qui.sin_family = AF_INET;
    qui.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lunghezza = sizeof qui;
    if (ascolto < 0 || ::bind(ascolto, reinterpret_cast<sockaddr*>(&qui), sizeof qui) != 0 ||
        ::listen(ascolto, 1) != 0 ||
        ::getsockname(ascolto, reinterpret_cast<sockaddr*>(&qui), &lunghezza) != 0)
        return 4;
    di("porta " + std::to_string(ntohs(qui.sin_port)));
    GlobalQueue::async("prova.saluto", [ascolto, guasto] {
        const int fd = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(ascolto);
        if (fd >= 0) recita(fd, Saluto::ruoloRisponde, guasto);
    });
    return 0;
}

int chiamaRecitando(int porta, std::string guasto) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_port = htons(static_cast<std::uint16_t>(porta));
    const std::string ip = stato.opzioni.count("ip") ? stato.opzioni["ip"] : "127.0.0.1";
    if (fd < 0 || ::inet_pton(AF_INET, ip.c_str(), &la.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&la), sizeof la) != 0)
        return 4;
    GlobalQueue::async("prova.saluto", [fd, guasto] { recita(fd, Saluto::ruoloChiamante, guasto); });
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    auto avvio = PeerRighe::avvia(argc, argv);
    if (!avvio) return 2;
    const auto& [ruolo, porta, opzioni] = *avvio;
    stato.opzioni = opzioni;
    const std::string guasto = stato.opzioni.count("saluto") ? stato.opzioni["saluto"] : "";
    if (!guasto.empty() && !guastoNoto(guasto)) return 2;
    int esito = 2;
    if (ruolo == "folla") {
        stato.folla = std::make_unique<PeerFolla::Folla>(
            static_cast<std::uint16_t>(porta), stato.opzioni,
            PeerFolla::Saluto{Saluto::magia, Saluto::versione, Saluto::ruoloChiamante});
        esito = 0;
    } else if (ruolo == "ascolta")
        esito = guasto.empty() ? ascolta() : ascoltaRecitando(guasto);
    else if (ruolo == "chiama")
        esito = guasto.empty() ? chiama(porta) : chiamaRecitando(porta, guasto);
    if (esito != 0) return esito;
    PeerRighe::eseguiComandi(comanda);
    std::_Exit(0);
}
