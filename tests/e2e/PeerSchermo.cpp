// A screen peer for end-to-end tests: the screen's listener or the dial of a
// machine asking for a screen, either side played by hand and wrong in one
// way, or a relay between a dial and a listener; driven by options and by
// commands on standard input, telling what happens as one line per event.
//
//   orvanto-peer-schermo ascolta [--risposta una|sempre|no|blocca|annulla|occupato|mai|manuale]
//                                [--annuncia <istanza> [--scr <codice>] [--dev mac|iphone|ipad]
//                                 [--ricevitore]] (through avahi-daemon; --ricevitore also
//                                 announces the stream's receiver, as a device's screen does,
//                                 and acknowledges the stream without showing it)
//                                [--inoltra <porta> [--ip A.B.C.D]] (each request passed on as
//                                a dial of its own, answered as that dial was)
//   orvanto-peer-schermo chiama <porta> [--ip A.B.C.D] [--da A.B.C.D] [--servizio NOME] [--ruolo 1|3]
//   orvanto-peer-schermo ascolta|chiama [<porta>] --saluto <guasto> [--poi <passi>] [--goccia <ms>]
//                                [--ip A.B.C.D] [--da A.B.C.D] (chiama)
//   orvanto-peer-schermo staffetta <porta> [--ruolo-riscritto N]
//   orvanto-peer-schermo folla <porta> ... (a crowd of requesters, see PeerFolla.hpp)
//   orvanto-peer-schermo cerca (screens announced through avahi-daemon)
//   any of them: [--nome NOME] (the computer name it presents, in a UTS namespace of its own)
//
// --saluto plays the handshake by hand: "giusto", "versione2", "stesso-ruolo",
// "impegno-tradito", "eco-impegno" (the other side's commitment sent back),
// "eco-chiave" (its ephemeral key sent back), "annuncio-65535" (an identity
// frame announcing that length, then silence), "identita-rotta" (one byte of
// the sealed identity flipped). An echo of the other side's identity is a
// hand-played side run with the other side's home, so with its identity key.
// --goccia sends the ephemeral key a byte at a time, that far apart. The
// screen played by hand then goes through --poi, comma-separated steps:
// "cifre", "avviso" (the two signals), "si", "no:<motivo>", "ripeti" (the
// last frame's bytes again), "segnale-40" (a frame header announcing 40
// bytes, then silence).
//
// Lines: "chiave <hex>", "porta <n>", "codice <cifre>", "segnale <n>",
// "richiesta <codice> <consentito 0|1> <nome>", "notizia <testo>", "bloccato <nome>",
// "decaduta", "canale <impronta> <chiave hex>", "errore <testo>",
// "messaggio <tipo> <codice> <seq>", "appunti <n>", "mandati <n>", "fine <motivo>",
// "memoria <kB>", "tengo", "tenuta <kB>" (resident memory, at the end of a hold),
// "annunciato <istanza>", "annuncio fallito <testo>", "connesso", "identita <0|1>",
// "trovato <istanza> <chiave>=<valore>..." (a screen's record as resolved),
// (a side played by hand: whether the other side presented itself), and the
// log's own lines ("[time] [Schermo] ...").
// Commands: "decidi <risposta>", "annulla" (the dial), "conta" (the crowd), "appunti <n>" (that
// many clipboard texts of the largest size, as fast as the link takes them),
// "memoria", "tieni <secondi>" (the main queue held that long), "chiudi",
// "esci", "dopo <secondi> <comando>"; in session, as a device's screen sends
// its input: "movimento <x> <y>", "pulsante <giu>", "tasto <codice> <giu>",
// "tocco <fase> <x> <y>" (x, y from 0 to 1 over the screen), and "ritmo"
// (the rhythm signal of a screen losing its drawings).

#include "PeerFolla.hpp"
#include "PeerRighe.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Presa.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "receiver/pipeline/BonjourPublisher.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/ChiamanteSchermo.hpp"
#include "screen/RitmoSchermo.hpp"
#include "screen/SchermoFinto.hpp"
#include "screen/ScopertaSchermo.hpp"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvanto;
using PeerRighe::di;

namespace {

using namespace std::chrono_literals;

struct Stato {
    PeerRighe::Opzioni opzioni;
    std::shared_ptr<AscoltatoreSchermo> ascoltatore;
    std::shared_ptr<ChiamataInCorso> chiamata;
    std::shared_ptr<CanaleControllo> canale;
    AscoltatoreSchermo::Decisione decisione;
    std::uint64_t appunti = 0;
    std::unique_ptr<ServiceDirectory> directory;
    std::unique_ptr<ServiceDirectory::Publication> annuncio;
    std::unique_ptr<BonjourPublisher> ricevitore;
    std::unique_ptr<ServiceDirectory::Browse> ricerca;
    std::vector<std::unique_ptr<ServiceDirectory::Resolution>> risoluzioni;
    std::unique_ptr<PeerFolla::Folla> folla;
};

Stato stato;

std::string opzione(const std::string& nome, const std::string& altrimenti = "") {
    return PeerRighe::valore(stato.opzioni, nome, altrimenti);
}

std::string esadecimale(std::span<const std::uint8_t> byte) {
    return AutorizzazioniControllo::esadecimale(byte);
}

void tieni(std::shared_ptr<CanaleControllo> canale, std::function<void()> allaFine = {}) {
    stato.canale = canale;
    canale->suMessaggio([](const Contenuto& contenuto) {
        if (const auto* m = std::get_if<Messaggio>(&contenuto.caso))
            di("messaggio " + std::to_string(static_cast<int>(m->tipo)) + " " + std::to_string(m->codice) +
               " " + std::to_string(m->seq));
        else if (std::holds_alternative<Contenuto::Appunti>(contenuto.caso))
            di("appunti " + std::to_string(++stato.appunti));
    });
    canale->suFine([allaFine](const std::string& motivo) {
        if (allaFine) allaFine();
        di("fine " + motivo);
    });
    di("canale " + canale->idAltrui() + " " +
       esadecimale(canale->chiaveAltrui().value_or(std::vector<std::uint8_t>{})));
}

// The largest clipboard texts, each hundred waited for until it has left:
// the link's queue never drops one, the socket sets the pace.
void mandaAppunti(int quanti) {
    auto canale = stato.canale;
    if (!canale) return;
    GlobalQueue::async("prova.appunti", [canale, quanti] {
        for (int i = 0; i < quanti; ++i) {
            canale->mandaAppunti(std::string(Contenuto::massimoAppunti, static_cast<char>('a' + i % 26)));
            if (i % 100 == 99 &&
                !canale->mandaEAspetta(Messaggio{.tipo = TipoMessaggio::rilasciaTutto}, 60.0))
                return di("mandati " + std::to_string(i + 1) + " poi fermo");
        }
        canale->mandaEAspetta(Messaggio{.tipo = TipoMessaggio::rilasciaTutto}, 60.0);
        di("mandati " + std::to_string(quanti));
    });
}

std::optional<DecisioneSchermo> decisioneDa(const std::string& testo) {
    if (testo == "una") return DecisioneSchermo::consentiUnaVolta;
    if (testo == "sempre") return DecisioneSchermo::consentiSempre;
    if (testo == "no") return DecisioneSchermo::rifiuta;
    if (testo == "blocca") return DecisioneSchermo::blocca;
    if (testo == "annulla") return DecisioneSchermo::annullaQui;
    if (testo == "occupato") return DecisioneSchermo::occupato;
    return std::nullopt;
}

// The input record a command names, the rest of its words read from `parole`.
std::optional<Messaggio> recordDa(const std::string& comando, const std::string& primo, std::istream& parole) {
    const auto numero = [&] {
        float valore = 0;
        parole >> valore;
        return valore;
    };
    if (comando == "movimento")
        return Messaggio{.tipo = TipoMessaggio::movimento, .x = std::stof(primo), .y = numero()};
    if (comando == "pulsante")
        return Messaggio{.tipo = TipoMessaggio::pulsante, .giu = static_cast<std::uint8_t>(std::stoi(primo))};
    if (comando == "tasto")
        return Messaggio{.tipo = TipoMessaggio::tasto,
                         .giu = static_cast<std::uint8_t>(numero()),
                         .codice = static_cast<std::uint16_t>(std::stoi(primo))};
    if (comando == "tocco") {
        const float x = numero();
        return Messaggio{
            .tipo = TipoMessaggio::tocco, .codice = static_cast<std::uint16_t>(std::stoi(primo)), .x = x, .y = numero()};
    }
    if (comando == "ritmo")
        return Messaggio{.tipo = TipoMessaggio::schermo,
                         .codice = static_cast<std::uint16_t>(SalutoSchermo::Segnale::ritmo),
                         .flag = RitmoSchermo::parola(true, 10, 60)};
    return std::nullopt;
}

void comanda(const std::string& riga) {
    std::istringstream parole(riga);
    std::string comando, argomento;
    parole >> comando >> argomento;
    if (comando == "decidi") {
        const auto decisione = decisioneDa(argomento);
        if (stato.decisione && decisione) stato.decisione(*decisione);
    } else if (comando == "annulla") {
        if (stato.chiamata) stato.chiamata->annulla();
    } else if (comando == "appunti") {
        mandaAppunti(std::stoi(argomento));
    } else if (comando == "conta") {
        if (stato.folla) stato.folla->conta();
    } else if (comando == "memoria") {
        di("memoria " + PeerRighe::residente());
    } else if (comando == "tieni") {
        // What the main queue does not take meanwhile waits in the process.
        di("tengo");
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(argomento)));
        di("tenuta " + PeerRighe::residente());
    } else if (comando == "chiudi") {
        if (stato.canale) stato.canale->chiudi("chiuso a mano");
    } else if (const auto record = recordDa(comando, argomento, parole); record && stato.canale) {
        stato.canale->manda(Contenuto{*record});
    }
}

// The stream's datagrams read and acknowledged, each source at most every
// 50 ms, so that the sender streams on.
void conferma() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in qui{};
    qui.sin_family = AF_INET;
    qui.sin_port = htons(OrvantoConstants::videoPort);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&qui), sizeof qui) != 0) return di("errore porta del video");
    std::thread([fd] {
        std::vector<std::uint8_t> blocco(65536);
        auto ultima = std::chrono::steady_clock::time_point{};
        for (;;) {
            sockaddr_in da{};
            socklen_t lunghezza = sizeof da;
            const ssize_t n = ::recvfrom(fd, blocco.data(), blocco.size(), 0, reinterpret_cast<sockaddr*>(&da), &lunghezza);
            if (n < 0 && errno != EINTR) return;
            if (n < 0 || std::chrono::steady_clock::now() - ultima < 50ms) continue;
            ultima = std::chrono::steady_clock::now();
            const auto ack = PacketHeader::ack(false, 0);
            ::sendto(fd, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&da), lunghezza);
        }
    }).detach();
}

// The screen's record as the application writes it, under the instance
// name asked for, with the screen code asked for when there is one.
void annuncia(std::uint16_t porta) {
    stato.directory = std::make_unique<AvahiDirectory>(MainQueue::shared());
    const std::string nome = IdentitaControllo::nomeMac();
    const auto scoperta = ScopertaSchermo::crea(*stato.directory, MainQueue::shared(),
                                                {.nomeDelComputer = [nome] { return nome; },
                                                 .modello = [] { return std::string("Banco"); },
                                                 .sonda = {}});
    auto dati = BigliettoTXT::decodifica(scoperta->datiTXT(nome));
    if (stato.opzioni.count("scr")) dati["scr"] = BigliettoTXT::valore(opzione("scr"));
    if (stato.opzioni.count("dev")) dati["dev"] = BigliettoTXT::valore(opzione("dev"));
    const auto txt = TxtRecord::fromWire(BigliettoTXT::codifica(dati));
    if (!txt) return di("annuncio fallito TXT");
    stato.annuncio = stato.directory->publish(
        std::string(ScopertaSchermo::tipoServizio), opzione("annuncia"), porta, *txt,
        {.published = [](const std::string& istanza) { di("annunciato " + istanza); },
         .failed = [](const ServiceDirectory::Failure& f) { di("annuncio fallito " + f.message); }});
    if (!stato.opzioni.count("ricevitore")) return;
    // An iPad's main screen, in points.
    stato.ricevitore = std::make_unique<BonjourPublisher>(
        *stato.directory, MainQueue::shared(), OrvantoConstants::videoPort,
        std::string(BonjourPublisher::defaultServiceType), opzione("annuncia"),
        BonjourPublisher::Ambiente{ReceiverMachine{},
                                   [] { return BonjourPublisher::SchermoPrincipale{1180, 820, 2}; }});
    stato.ricevitore->start();
    conferma();
}

// Every screen announced, told with its record's items as resolved.
int cerca() {
    stato.directory = std::make_unique<AvahiDirectory>(MainQueue::shared());
    stato.ricerca = stato.directory->browse(
        std::string(ScopertaSchermo::tipoServizio),
        {.found =
             [](const ServiceDirectory::FoundService& trovato) {
                 stato.risoluzioni.push_back(stato.directory->resolve(
                     trovato, 10s,
                     {.resolved =
                          [](const ServiceDirectory::ResolvedService& r) {
                              std::string voci;
                              for (const auto& voce : r.txt.value_or(TxtRecord{}).items) {
                                  const auto valore = voce.value.value_or(TxtRecord::Bytes{});
                                  voci += " " + voce.key + "=" + std::string(valore.begin(), valore.end());
                              }
                              di("trovato " + r.service.name + voci);
                          },
                      .txtUpdated = {},
                      .failed = [](const ServiceDirectory::Failure& f) { di("errore " + f.message); }}));
             },
         .removed = {},
         .failed = [](const ServiceDirectory::Failure& f) { di("errore " + f.message); },
         .offline = {}});
    return 0;
}

int chiama(int porta);

int ascolta() {
    auto a = AscoltatoreSchermo::crea();
    stato.ascoltatore = a;
    const std::string risposta = opzione("risposta", "una");
    a->suRichiesta = [risposta](const std::string& nome, const std::vector<std::uint8_t>&,
                                const std::string& codice, bool consentito,
                                AscoltatoreSchermo::Decisione decisione) {
        di("richiesta " + codice + " " + (consentito ? "1 " : "0 ") + nome);
        if (stato.opzioni.count("inoltra")) {
            // A relay: its own handshake with each side, so two different codes.
            stato.decisione = std::move(decisione);
            chiama(std::stoi(opzione("inoltra")));
        } else if (const auto subito = decisioneDa(risposta))
            decisione(*subito);
        else if (risposta == "manuale")
            stato.decisione = std::move(decisione);
    };
    // As the engine does: a session runs while its channel lives, and the
    // request that led to it no longer keeps the listener busy.
    a->suFilo = [debole = std::weak_ptr(a)](std::shared_ptr<CanaleControllo> canale) {
        if (const auto forte = debole.lock()) {
            forte->inSessione(true);
            forte->occupato(false);
        }
        tieni(std::move(canale), [debole] {
            if (const auto forte = debole.lock()) forte->inSessione(false);
        });
    };
    a->suErrore = [](const std::string& testo) { di("notizia " + testo); };
    a->suRifiutatoDaSolo = [](const std::string& nome) { di("bloccato " + nome); };
    a->suRichiestaDecaduta = [] { di("decaduta"); };
    try {
        a->avvia();
    } catch (const ErroreSchermo& e) {
        di("errore " + e.descrizione());
        return 4;
    }
    di("porta " + std::to_string(a->porta()));
    if (stato.opzioni.count("annuncia")) annuncia(a->porta());
    return 0;
}

int chiama(int porta) {
    const std::string ip = opzione("ip", "127.0.0.1");
    DispositivoSchermo dispositivo;
    dispositivo.nome = opzione("servizio", "Schermo");
    dispositivo.servizio = dispositivo.nome;
    dispositivo.porta = porta;
    dispositivo.candidati = {{TipoCollegamento::ethernet, ip}};
    // Another loopback address as the source stands for another host.
    if (stato.opzioni.count("da"))
        dispositivo.percorso =
            Percorso{opzione("da"), "", dispositivo.servizio, TipoCollegamento::ethernet, ip};
    stato.chiamata = std::make_shared<ChiamataInCorso>();
    ChiamanteSchermo::chiama(
        dispositivo, stato.chiamata, static_cast<std::uint8_t>(std::stoi(opzione("ruolo", "1"))),
        [](std::string codice) { di("codice " + codice); },
        [](SalutoSchermo::Segnale s) { di("segnale " + std::to_string(static_cast<int>(s))); },
        [](ChiamanteSchermo::Esito esito) {
            auto* canale = std::get_if<std::shared_ptr<CanaleControllo>>(&esito);
            if (stato.decisione)
                stato.decisione(canale ? DecisioneSchermo::consentiUnaVolta : DecisioneSchermo::rifiuta);
            if (canale)
                tieni(*canale);
            else
                di("errore " + descrizione(std::get<ErroreSalutoSchermo>(esito)));
        });
    return 0;
}

// Whatever else comes, until the other side is done.
void fincheChiude(int fd) {
    std::array<std::uint8_t, 4096> blocco{};
    for (;;) {
        const ssize_t n = ::recv(fd, blocco.data(), blocco.size(), 0);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
}

// The steps of --poi, played by the screen after the identities.
void passi(int fd, Cifratura& cifra, const std::string& elenco) {
    std::vector<std::uint8_t> ultima;
    std::istringstream voci(elenco);
    for (std::string passo; std::getline(voci, passo, ',');) {
        std::optional<Messaggio> m;
        if (passo == "cifre") m = SchermoFinto::segnale(SalutoSchermo::Segnale::attendiCifre);
        if (passo == "avviso") m = SchermoFinto::segnale(SalutoSchermo::Segnale::attendiAvviso);
        if (passo == "si") m = SchermoFinto::risposta(1, 0);
        if (passo.starts_with("no:"))
            m = SchermoFinto::risposta(0, static_cast<std::uint16_t>(std::stoi(passo.substr(3))));
        if (m) {
            ultima = cifra.sigilla(Contenuto{*m}.codifica());
            Presa::scriviTutto(fd, ultima);
        } else if (passo == "ripeti") {
            Presa::scriviTutto(fd, ultima);
        } else if (passo == "segnale-40") {
            std::array<std::uint8_t, 2> testa{};
            ByteOrder::write16(testa.data(), 40);
            Presa::scriviTutto(fd, testa);
        }
    }
    fincheChiude(fd);
}

std::optional<SchermoFinto::Copione> copioneDa(const std::string& guasto, std::uint8_t ruolo) {
    SchermoFinto::Copione c;
    c.ruolo = ruolo;
    // A requester speaks first: the screen's listener waits for its first byte.
    c.primo = ruolo != SalutoSchermo::ruoloAscolto;
    if (guasto == "versione2")
        c.versione = 2;
    else if (guasto == "stesso-ruolo")
        c.ruolo = ruolo == SalutoSchermo::ruoloAscolto ? SalutoSchermo::ruoloRichiesta
                                                       : SalutoSchermo::ruoloAscolto;
    else if (guasto == "impegno-tradito")
        c.impegnoFalso = true;
    else if (guasto == "eco-impegno")
        c.ecoImpegno = true;
    else if (guasto == "eco-chiave")
        c.ecoChiave = true;
    else if (guasto == "annuncio-65535")
        c.annuncio = 0xFFFF;
    else if (guasto == "identita-rotta")
        c.identitaRotta = true;
    else if (guasto != "giusto")
        return std::nullopt;
    c.goccia = std::chrono::milliseconds(std::stoi(opzione("goccia", "0")));
    if (ruolo == SalutoSchermo::ruoloAscolto) {
        const std::string elenco = opzione("poi", "cifre,si");
        c.poi = [elenco](int fd, Cifratura& cifra) { passi(fd, cifra, elenco); };
    } else {
        c.poi = [](int fd, Cifratura& cifra) { passi(fd, cifra, ""); };
    }
    return c;
}

void recita(int fd, const SchermoFinto::Copione& copione) {
    SchermoFinto::Esito esito;
    SchermoFinto::recita(fd, copione, *IdentitaControllo::chiavePrivata(), esito);
    if (!esito.codice.empty()) di("codice " + esito.codice);
    di(std::string("identita ") + (esito.identitaRicevuta ? "1" : "0"));
    ::close(fd);
}

int ascoltoSuLoopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in qui{};
    qui.sin_family = AF_INET;
    qui.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lunghezza = sizeof qui;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&qui), sizeof qui) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&qui), &lunghezza) != 0)
        return -1;
    di("porta " + std::to_string(ntohs(qui.sin_port)));
    return fd;
}

// From --da when given: another address of this host stands for another host.
bool legaA(int fd) {
    if (!stato.opzioni.count("da")) return true;
    sockaddr_in qui{};
    qui.sin_family = AF_INET;
    return ::inet_pton(AF_INET, opzione("da").c_str(), &qui.sin_addr) == 1 &&
           ::bind(fd, reinterpret_cast<sockaddr*>(&qui), sizeof qui) == 0;
}

int connettiA(int porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (fd < 0 || ::inet_pton(AF_INET, opzione("ip", "127.0.0.1").c_str(), &la.sin_addr) != 1 || !legaA(fd) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&la), sizeof la) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

int ascoltaRecitando(SchermoFinto::Copione copione) {
    const int ascolto = ascoltoSuLoopback();
    if (ascolto < 0) return 4;
    GlobalQueue::async("prova.saluto", [ascolto, copione] {
        const int fd = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(ascolto);
        if (fd >= 0) recita(fd, copione);
    });
    return 0;
}

// A requester speaks first, so it can send the listener's own commitment
// back only by sending one byte, reading the listener's hello, then the rest
// of its own with that commitment in it.
void ecoImpegno(int fd) {
    Presa::attesaLettura(fd, 20s);
    const std::uint8_t primo = SalutoSchermo::magia >> 24;
    SchermoFinto::Saluto suo{};
    if (Presa::scriviTutto(fd, std::span(&primo, 1)) && Presa::leggiTutto(fd, suo)) {
        SchermoFinto::Saluto mio = suo;
        mio[5] = SalutoSchermo::ruoloRichiesta;
        if (Presa::scriviTutto(fd, std::span(mio).subspan(1))) fincheChiude(fd);
    }
    di("identita 0");
    ::close(fd);
}

int chiamaRecitando(int porta, SchermoFinto::Copione copione) {
    const int fd = connettiA(porta);
    if (fd < 0) return 4;
    di("connesso");
    if (copione.ecoImpegno)
        GlobalQueue::async("prova.saluto", [fd] { ecoImpegno(fd); });
    else
        GlobalQueue::async("prova.saluto", [fd, copione] { recita(fd, copione); });
    return 0;
}

// Bytes from `da` to `a` as they come; towards the listener, the role byte of
// the first hello may be rewritten.
void pompa(int da, int a, std::optional<std::uint8_t> ruolo) {
    std::array<std::uint8_t, 4096> blocco{};
    for (std::size_t passati = 0;;) {
        const ssize_t n = ::recv(da, blocco.data(), blocco.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (ruolo && passati <= 5 && passati + static_cast<std::size_t>(n) > 5) blocco[5 - passati] = *ruolo;
        passati += static_cast<std::size_t>(n);
        if (!Presa::scriviTutto(a, std::span(blocco.data(), static_cast<std::size_t>(n)))) break;
    }
    ::shutdown(a, SHUT_WR);
    ::shutdown(da, SHUT_RD);
}

int staffetta(int porta) {
    const int ascolto = ascoltoSuLoopback();
    if (ascolto < 0) return 4;
    std::optional<std::uint8_t> ruolo;
    if (stato.opzioni.count("ruolo-riscritto"))
        ruolo = static_cast<std::uint8_t>(std::stoi(opzione("ruolo-riscritto")));
    std::thread([ascolto, porta, ruolo] {
        for (;;) {
            const int chiamante = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
            if (chiamante < 0) {
                if (errno == EINTR) continue;
                return;
            }
            const int ascoltatore = connettiA(porta);
            if (ascoltatore < 0) {
                ::close(chiamante);
                continue;
            }
            std::thread([chiamante, ascoltatore, ruolo] {
                std::thread indietro([=] { pompa(ascoltatore, chiamante, std::nullopt); });
                pompa(chiamante, ascoltatore, ruolo);
                indietro.join();
                ::close(chiamante);
                ::close(ascoltatore);
            }).detach();
        }
    }).detach();
    return 0;
}

// The computer name both the handshake and the log read.
bool nomina(const std::string& nome) {
    return ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(nome.data(), nome.size()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    auto avvio = PeerRighe::avvia(argc, argv);
    if (!avvio) return 2;
    const auto& [ruolo, porta, opzioni] = *avvio;
    stato.opzioni = opzioni;
    if (stato.opzioni.count("nome") && !nomina(opzione("nome"))) return 5;
    int esito = 2;
    if (stato.opzioni.count("saluto")) {
        const auto copione = copioneDa(opzione("saluto"), ruolo == "ascolta" ? SalutoSchermo::ruoloAscolto
                                                                             : SalutoSchermo::ruoloRichiesta);
        if (!copione) return 2;
        if (ruolo == "ascolta") esito = ascoltaRecitando(*copione);
        if (ruolo == "chiama") esito = chiamaRecitando(porta, *copione);
    } else if (ruolo == "ascolta") {
        esito = ascolta();
    } else if (ruolo == "chiama") {
        esito = chiama(porta);
    } else if (ruolo == "staffetta") {
        esito = staffetta(porta);
    } else if (ruolo == "cerca") {
        esito = cerca();
    } else if (ruolo == "folla") {
        stato.folla = std::make_unique<PeerFolla::Folla>(
            static_cast<std::uint16_t>(porta), stato.opzioni,
            PeerFolla::Saluto{SalutoSchermo::magia, SalutoSchermo::versione, SalutoSchermo::ruoloRichiesta});
        esito = 0;
    }
    if (esito != 0) return esito;
    PeerRighe::eseguiComandi(comanda);
    std::_Exit(0);
}
