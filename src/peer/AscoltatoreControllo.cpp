#include "peer/AscoltatoreControllo.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreControllo.hpp"
#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>

namespace orvanto {

// One connection waiting for its first byte: the socket, and the watch on a
// duplicate of it (the watch closes its own descriptor when it stops).
struct AscoltatoreControllo::InAttesa {
    std::shared_ptr<Presa> presa;
    ReadSource guardia;
};

// One request that reached the question, shared by whatever may end it: the
// user's answer, the deadline and the hang-up watch.
struct AscoltatoreControllo::Richiesta {
    std::weak_ptr<AscoltatoreControllo> ascoltatore;
    std::shared_ptr<DispatchQueue> coda;
    std::shared_ptr<Presa> presa;
    std::shared_ptr<Cifratura> cifra;
    Chiamante::Esito altrui;
    DimensioneSchermo schermoMio;
    std::optional<std::string> chiaveDomanda;

    std::mutex serratura;
    bool conclusa = false;                // under serratura
    std::optional<ReadSource> riaggancio; // under serratura
};

namespace {

void annota(const std::string& testo) {
    Log::line("AscoltatoreControllo", testo);
}

// The answer record, sealed with the request's own keys; false when it cannot be sent.
bool mandaRisposta(Presa& presa, Cifratura& cifra, bool si, std::uint16_t codice, DimensioneSchermo schermo) {
    Messaggio risposta{.tipo = TipoMessaggio::saluto,
                       .giu = static_cast<std::uint8_t>(si ? 1 : 0),
                       .codice = si ? std::uint16_t{0} : codice,
                       .x = static_cast<float>(schermo.larghezza),
                       .y = static_cast<float>(schermo.altezza)};
    return Chiamante::mandaSigillato(presa.fd(), cifra, Contenuto{risposta});
}

} // namespace

std::shared_ptr<AscoltatoreControllo> AscoltatoreControllo::crea() {
    return std::shared_ptr<AscoltatoreControllo>(new AscoltatoreControllo());
}

// The queue's last holder may be work running on it (a deadline, a watch):
// it then ends on the main queue, where its thread can be joined.
AscoltatoreControllo::AscoltatoreControllo()
    : coda_(new DispatchQueue("pontecontrollo.ascolto"), [](DispatchQueue* coda) {
          if (coda->isCurrent())
              MainQueue::shared().async([coda = std::shared_ptr<DispatchQueue>(coda)] {});
          else
              delete coda;
      }) {}

AscoltatoreControllo::~AscoltatoreControllo() {
    ferma();
}

void AscoltatoreControllo::avvia() {
    if (sorgente_) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw ErroreControllo::socket("socket()", errno);
    Presa ascolto(fd);
    const int si = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in qualsiasi{};
    qualsiasi.sin_family = AF_INET;
    qualsiasi.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&qualsiasi), sizeof qualsiasi) != 0)
        throw ErroreControllo::socket("bind()", errno);
    if (::listen(fd, 128) != 0) throw ErroreControllo::socket("listen()", errno);
    sockaddr_in scelto{};
    socklen_t lunghezza = sizeof scelto;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&scelto), &lunghezza);
    // The watch owns the listening socket and closes it when it stops.
    sorgente_ = std::make_unique<ReadSource>(*coda_, ascolto.rilascia(), [debole = weak_from_this(), fd] {
        if (auto forte = debole.lock()) forte->accetta(fd);
    });
    porta_ = ntohs(scelto.sin_port);
}

void AscoltatoreControllo::ferma() {
    sorgente_.reset();
    porta_ = 0;
}

bool AscoltatoreControllo::occupato() const {
    std::lock_guard lock(serraturaOccupato_);
    return occupato_;
}

void AscoltatoreControllo::occupato(bool valore) {
    std::lock_guard lock(serraturaOccupato_);
    occupato_ = valore;
}

AscoltatoreControllo::Conti AscoltatoreControllo::conti() const {
    return {troppiSaluti_.load(), troppiInAttesa_.load(), salutiInCorso_.load()};
}

void AscoltatoreControllo::notifica(std::string testo) const {
    MainQueue::shared().async([debole = weak_from_this(), testo = std::move(testo)] {
        auto forte = debole.lock();
        if (forte && forte->suErrore) forte->suErrore(testo);
    });
}

void AscoltatoreControllo::accetta(int fdAscolto) {
    const int fd = ::accept4(fdAscolto, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto presa = std::make_shared<Presa>(fd);
    const int si = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    if (inAttesa_.size() >= massimoInAttesa) {
        ++troppiInAttesa_;
        return;
    }
    // The first byte is awaited beside the others and the accept path: a
    // silent connection holds nobody up.
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) return;
    const std::uint64_t numero = ++prossimo_;
    const std::weak_ptr<AscoltatoreControllo> debole = weak_from_this();
    try {
        inAttesa_.emplace(
            numero, std::make_unique<InAttesa>(InAttesa{presa, ReadSource(*coda_, copia, [debole, numero] {
                                                            if (auto forte = debole.lock())
                                                                forte->primoByte(numero);
                                                        })}));
    } catch (const std::system_error&) {
        return;
    }
    coda_->asyncAfter(attesaPrimoByte, [debole, numero] {
        if (auto forte = debole.lock()) forte->inAttesa_.erase(numero); // closed without a word
    });
}

void AscoltatoreControllo::primoByte(std::uint64_t numero) {
    const auto trovata = inAttesa_.find(numero);
    if (trovata == inAttesa_.end()) return;
    std::uint8_t byte;
    const ssize_t n = ::recv(trovata->second->presa->fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    auto presa = std::move(trovata->second->presa);
    inAttesa_.erase(trovata);
    if (n == 1) smista(std::move(presa));
}

void AscoltatoreControllo::smista(std::shared_ptr<Presa> presa) {
    // The first-byte watch left the socket non-blocking; the handshake blocks.
    Presa::bloccante(presa->fd());
    if (stradaDelSocket(presa->fd(), interfacce) == TipoCollegamento::wifi &&
        !(ammetteWiFi && ammetteWiFi())) {
        presa->chiudi();
        notifica(L10n::text("pcl.rifiutato.wifi"));
        return;
    }
    if (salutiInCorso_ >= massimoSaluti) {
        presa->chiudi();
        const auto totale = ++troppiSaluti_;
        if (!affollamentoAnnotato_.exchange(true))
            annota("⚠️ troppi saluti insieme (" + std::to_string(massimoSaluti) +
                   "): chiudo le nuove connessioni finché uno finisce (chiuse finora: " +
                   std::to_string(totale) + ")");
        return;
    }
    ++salutiInCorso_;
    bool giaOccupato;
    {
        std::lock_guard lock(serraturaOccupato_);
        giaOccupato = occupato_;
        occupato_ = true;
    }
    if (giaOccupato) notifica(L10n::text("pcl.rifiutato.richiesta.gia.collegamento"));
    const bool avviata =
        GlobalQueue::async("pontecontrollo.saluto", [forte = shared_from_this(), presa, giaOccupato] {
            if (giaOccupato)
                rifiutaOccupato(forte, presa);
            else
                servi(forte, presa);
        });
    if (!avviata) {
        presa->chiudi();
        salutoFinito();
        if (!giaOccupato) occupato(false);
    }
}

void AscoltatoreControllo::salutoFinito() {
    --salutiInCorso_;
    affollamentoAnnotato_ = false;
}

void AscoltatoreControllo::rifiutaOccupato(std::shared_ptr<AscoltatoreControllo> ascoltatore,
                                           std::shared_ptr<Presa> presa) {
    Cifratura cifra;
    const DimensioneSchermo schermo = ascoltatore->schermoMio;
    try {
        Chiamante::saluta(presa->fd(), cifra, Saluto::ruoloRisponde, {}, schermo);
    } catch (const std::exception&) {
        ascoltatore->salutoFinito();
        return;
    }
    ascoltatore->salutoFinito();
    mandaRisposta(*presa, cifra, false, Saluto::occupato, schermo);
}

void AscoltatoreControllo::servi(std::shared_ptr<AscoltatoreControllo> ascoltatore,
                                 std::shared_ptr<Presa> presa) {
    auto cifra = std::make_shared<Cifratura>();
    const DimensioneSchermo schermo = ascoltatore->schermoMio;
    Chiamante::Esito altrui;
    try {
        altrui = Chiamante::saluta(presa->fd(), *cifra, Saluto::ruoloRisponde, {}, schermo);
    } catch (const ErroreControllo& errore) {
        presa->chiudi();
        ascoltatore->salutoFinito();
        ascoltatore->occupato(false);
        ascoltatore->notifica(errore.descrizione());
        return;
    } catch (const ErroreCifratura& errore) {
        presa->chiudi();
        ascoltatore->salutoFinito();
        ascoltatore->occupato(false);
        ascoltatore->notifica(errore.descrizione());
        return;
    }
    ascoltatore->salutoFinito();

    const auto decisione = AutorizzazioniControllo::decisionePer(altrui.chiave);
    if (decisione == DecisioneControllo::bloccato) {
        mandaRisposta(*presa, *cifra, false, 0, schermo);
        presa->chiudi();
        ascoltatore->occupato(false);
        ascoltatore->notifica(L10n::format("pcl.richiesto.nuovo.nell.elenco", {altrui.nome}));
        return;
    }
    auto chiaveDomanda = DomandaInCorso::apri(DomandaInCorso::Funzione::controllo);
    if (!chiaveDomanda) {
        // Another request of any feature is before the user.
        mandaRisposta(*presa, *cifra, false, Saluto::occupato, schermo);
        presa->chiudi();
        ascoltatore->occupato(false);
        return;
    }
    auto richiesta = std::make_shared<Richiesta>();
    richiesta->ascoltatore = ascoltatore;
    richiesta->coda = ascoltatore->coda_;
    richiesta->presa = std::move(presa);
    richiesta->cifra = std::move(cifra);
    richiesta->altrui = std::move(altrui);
    richiesta->schermoMio = schermo;
    richiesta->chiaveDomanda = std::move(chiaveDomanda);
    MainQueue::shared().async([richiesta, consentito = decisione == DecisioneControllo::consentito] {
        chiedi(richiesta, consentito);
    });
}

void AscoltatoreControllo::chiedi(const std::shared_ptr<Richiesta>& richiesta, bool consentito) {
    Risposta risposta = [richiesta](bool si) { concludi(richiesta, si, std::nullopt, 0); };
    const auto ascoltatore = richiesta->ascoltatore.lock();
    if (consentito) return risposta(true);
    if (!ascoltatore || !ascoltatore->suRichiesta) return risposta(false);

    const int copia = ::fcntl(richiesta->presa->fd(), F_DUPFD_CLOEXEC, 0);
    if (copia >= 0) {
        try {
            ReadSource riaggancio(
                *richiesta->coda, copia,
                [debole = std::weak_ptr<Richiesta>(richiesta), copia] { riagganciato(debole, copia); });
            std::lock_guard lock(richiesta->serratura);
            if (!richiesta->conclusa) richiesta->riaggancio.emplace(std::move(riaggancio));
        } catch (const std::system_error&) {
            // Without a watch the question still ends by answer or deadline.
        }
    }
    const auto& altrui = richiesta->altrui;
    ascoltatore->suRichiesta(altrui.nome, altrui.chiave, richiesta->cifra->codiceDiConferma(), risposta);
    // Not cancelled when the request ends first: concluding twice does nothing.
    const auto tempo = ascoltatore->tempoPerDecidere;
    richiesta->coda->asyncAfter(tempo, [richiesta, tempo] {
        concludi(
            richiesta, false,
            L10n::format("pcl.richiesta.scaduta", {richiesta->altrui.nome, std::to_string(tempo.count())}),
            Saluto::nessunaRisposta);
    });
}

void AscoltatoreControllo::riagganciato(const std::weak_ptr<Richiesta>& debole, int copia) {
    auto richiesta = debole.lock();
    if (!richiesta) return;
    std::uint8_t byte;
    const ssize_t n = ::recv(copia, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n == 1) {
        // The caller spoke while waiting: it is still there; stop watching.
        std::optional<ReadSource> riaggancio;
        std::lock_guard lock(richiesta->serratura);
        riaggancio = std::move(richiesta->riaggancio);
        richiesta->riaggancio.reset();
        return;
    }
    concludi(richiesta, false, L10n::format("pcl.richiesta.annullata", {richiesta->altrui.nome}),
             Saluto::rifiutato);
}

void AscoltatoreControllo::concludi(const std::shared_ptr<Richiesta>& richiesta, bool si,
                                    std::optional<std::string> testo, std::uint16_t codice) {
    std::optional<ReadSource> riaggancio;
    {
        std::lock_guard lock(richiesta->serratura);
        if (richiesta->conclusa) return;
        richiesta->conclusa = true;
        riaggancio = std::move(richiesta->riaggancio);
        richiesta->riaggancio.reset();
    }
    DomandaInCorso::chiudi(richiesta->chiaveDomanda);
    riaggancio.reset();
    const auto ascoltatore = richiesta->ascoltatore.lock();
    if (ascoltatore && testo) ascoltatore->notifica(std::move(*testo));
    if (codice != 0)
        MainQueue::shared().async([debole = richiesta->ascoltatore] {
            auto forte = debole.lock();
            if (forte && forte->suRichiestaDecaduta) forte->suRichiestaDecaduta();
        });
    if (!GlobalQueue::async("pontecontrollo.risposta",
                            [richiesta, si, codice] { rispondi(richiesta, si, codice); }))
        rispondi(richiesta, si, codice);
}

void AscoltatoreControllo::rispondi(const std::shared_ptr<Richiesta>& richiesta, bool si,
                                    std::uint16_t codice) {
    const auto ascoltatore = richiesta->ascoltatore.lock();
    // The hang-up watch, gone now, left the socket non-blocking.
    Presa::bloccante(richiesta->presa->fd());
    const bool mandata =
        mandaRisposta(*richiesta->presa, *richiesta->cifra, si, codice, richiesta->schermoMio);
    if (!mandata || !si) {
        richiesta->presa->chiudi();
        if (ascoltatore) ascoltatore->occupato(false);
        if (mandata && ascoltatore) ascoltatore->notifica(L10n::text("pcl.richiesta.rifiutata"));
        return;
    }
    const auto& altrui = richiesta->altrui;
    auto canale = CanaleControllo::crea(richiesta->presa->rilascia(), richiesta->cifra, altrui.nome,
                                        altrui.id, richiesta->schermoMio, std::nullopt);
    MainQueue::shared().async([debole = richiesta->ascoltatore, canale] {
        auto forte = debole.lock();
        if (forte && forte->suCanale) forte->suCanale(canale);
    });
}

} // namespace orvanto
