#include "audio/RiproduzioneAudio.hpp"

#include "audio/SecondiFermi.hpp"
#include "foundation/stream/ErroreAudio.hpp"
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/RegistroChiaviAudio.hpp"
#include "foundation/stream/ResocontoAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto intervalloBattito = 250ms;
constexpr auto attesaRiprova = 2s;
constexpr auto attesaRifacimento = 300ms;
constexpr int buffersRicezione[] = {1'048'576, 524'288, 262'144};

struct PresaInApertura {
    int fd;
    ~PresaInApertura() {
        if (fd >= 0) ::close(fd);
    }
    int rilascia() { return std::exchange(fd, -1); }
};

int legaDaSolo(int fd, const sockaddr_in& dove) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) == 0 ? 0 : errno;
}

// Stop paths may already run on the queue (a handler that drops the last owner).
template <class F>
auto sullaCoda(DispatchQueue& coda, F&& fn) {
    if (coda.isCurrent()) return fn();
    return coda.sync(std::forward<F>(fn));
}

} // namespace

RiproduzioneAudio::RiproduzioneAudio(const Crypto::SymmetricKey& chiave, bool conAscoltoUscita, Orologio orologio,
                                     Ambiente ambiente, Clock& clock)
    : chiave_(chiave),
      chiaveValida_(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::riproduzione)),
      conAscoltoUscita_(conAscoltoUscita), orologio_(orologio ? std::move(orologio) : Orologio(&secondiFermi)),
      suono_(ambiente.suono ? std::move(ambiente.suono) : SystemAudioTap::condivisa()),
      lega_(ambiente.lega ? std::move(ambiente.lega) : Lega(&legaDaSolo)),
      respinto_(std::move(ambiente.respinto)), log_(std::move(ambiente.log)),
      uscita_([this](std::uint32_t n, std::span<const PianoAudio> piani) { resa_.rendi(n, piani); }),
      codaRichiami_(&MainQueue::shared()),
      codaRete_(std::make_shared<DispatchQueue>("orvanto.audio.rete", clock)),
      codaMotore_(std::make_shared<DispatchQueue>("orvanto.audio.motore", clock)) {}

// A stop holds the player until its stream has ended, so the last owner's
// release after ferma() waits for no stream: the engine queue is idle or
// already this thread.
RiproduzioneAudio::~RiproduzioneAudio() {
    sullaCoda(*codaRete_, [this] { chiudiRete(); });
    sullaCoda(*codaMotore_, [this] { comandoMotore(generazioneMotore_, false); });
}

RiproduzioneAudio::Richiamo RiproduzioneAudio::suInizio() const {
    std::lock_guard lock(serraturaRichiami_);
    return suInizio_;
}

void RiproduzioneAudio::suInizio(Richiamo richiamo) {
    std::lock_guard lock(serraturaRichiami_);
    suInizio_ = std::move(richiamo);
}

RiproduzioneAudio::Richiamo RiproduzioneAudio::suFine() const {
    std::lock_guard lock(serraturaRichiami_);
    return suFine_;
}

void RiproduzioneAudio::suFine(Richiamo richiamo) {
    std::lock_guard lock(serraturaRichiami_);
    suFine_ = std::move(richiamo);
}

WorkQueue& RiproduzioneAudio::codaRichiami() const {
    std::lock_guard lock(serraturaRichiami_);
    return *codaRichiami_;
}

void RiproduzioneAudio::codaRichiami(WorkQueue& coda) {
    std::lock_guard lock(serraturaRichiami_);
    codaRichiami_ = &coda;
}

RiproduzioneAudio::Conti RiproduzioneAudio::conti() const {
    Conti conti;
    conti.validi = reteConti_.validi;
    conti.rifiutati = reteConti_.rifiutati;
    conti.ripetuti = reteConti_.ripetuti;
    conti.resocontiInviati = reteConti_.resocontiInviati;
    conti.ultimoContatore = reteConti_.ultimoContatore;
    conti.persiInRete = reteConti_.persiInRete;
    conti.porta = reteConti_.porta;
    conti.motoreAcceso = motoreConti_.acceso;
    conti.motoriFatti = motoreConti_.fatti;
    conti.motoriNati = motoreConti_.nati;
    conti.motoriSpenti = motoreConti_.spenti;
    conti.usciteSenzaFormato = motoreConti_.senzaFormato;
    const CassettaAudio::Lettura lettura = cassetta_.leggi();
    conti.cuscinetto = lettura.conti;
    conti.riempimentoMedioMs = lettura.mediaMs;
    conti.bersaglioMs = lettura.bersaglioMs;
    conti.giriSenzaPosta = lettura.senzaPosta;
    conti.giriStrani = lettura.strani;
    conti.traboccati = lettura.traboccati;
    return conti;
}

std::uint16_t RiproduzioneAudio::avvia(std::uint16_t portaPreferita) {
    std::lock_guard comandi(serraturaComandi_);
    if (!chiaveValida_) throw ErroreAudio::chiaveGiaUsata();
    fermaBloccato();

    PresaInApertura socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0) throw ErroreAudio::socket(errno);
    for (const int chiesto : buffersRicezione)
        if (::setsockopt(socket.fd, SOL_SOCKET, SO_RCVBUF, &chiesto, sizeof chiesto) == 0) break;
    int concesso = 0;
    socklen_t lunghezzaConcesso = sizeof concesso;
    ::getsockopt(socket.fd, SOL_SOCKET, SO_RCVBUF, &concesso, &lunghezzaConcesso);
    // Where each datagram arrived, for the Wi-Fi policy of the port's sharer.
    const int acceso = 1;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_PKTINFO, &acceso, sizeof acceso) != 0)
        throw ErroreAudio::socket(errno);

    sockaddr_in dove{};
    dove.sin_family = AF_INET;
    dove.sin_addr.s_addr = htonl(INADDR_ANY);
    dove.sin_port = htons(portaPreferita);
    int errore = lega_(socket.fd, dove);
    if (errore == EADDRINUSE && portaPreferita != 0) {
        dove.sin_port = 0;
        errore = lega_(socket.fd, dove);
    }
    if (errore != 0) throw ErroreAudio::socket(errore);
    sockaddr_in legato{};
    socklen_t lunghezza = sizeof legato;
    if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&legato), &lunghezza) != 0)
        throw ErroreAudio::socket(errno);
    const std::uint16_t porta = ntohs(legato.sin_port);
    if (log_)
        log_("🔈 Audio: porta " + std::to_string(porta) + ", buffer di ricezione di " + std::to_string(concesso) +
             " byte");

    const std::int64_t generazione = nuovaGenerazione();
    const int fd = socket.rilascia();
    codaRete_->sync([&] {
        fd_ = fd;
        attivo_ = false;
        mittente_.reset();
        ultimoResoconto_ = -std::numeric_limits<double>::max();
        ultimoSuonaDetto_ = false;
        motoreChiesto_ = false;
        uscitiAlBattito_ = -1;
        suonatiAllAvvio_ = cassetta_.leggi().conti.campioniSuonati;
        reteConti_.porta = porta;
        const std::weak_ptr<RiproduzioneAudio> debole = weak_from_this();
        lettura_ = std::make_unique<ReadSource>(*codaRete_, fd, [debole] {
            if (const auto p = debole.lock()) p->leggi();
        });
        battito_ = std::make_unique<DispatchTimer>(*codaRete_, intervalloBattito, [debole] {
            if (const auto p = debole.lock()) p->batti();
        });
    });
    cassetta_.chiediAzzeramento();
    codaMotore_->async([debole = weak_from_this(), generazione] {
        if (const auto p = debole.lock()) p->comandoMotore(generazione, true);
    });
    return porta;
}

void RiproduzioneAudio::ferma() {
    std::lock_guard comandi(serraturaComandi_);
    fermaBloccato();
}

// The network queue never waits for the server: the socket is closed (and
// its port free again) before this returns. The engine queue may be waiting
// for a stream to get ready: the stream ends there once that wait is over.
void RiproduzioneAudio::fermaBloccato() {
    const std::int64_t generazione = nuovaGenerazione();
    sullaCoda(*codaRete_, [this] {
        if (attivo_ && fd_ >= 0) mandaResoconto(false, true, orologio_());
        chiudiRete();
    });
    codaMotore_->async([self = shared_from_this(), generazione] { self->comandoMotore(generazione, false); });
    cassetta_.chiediAzzeramento();
}

void RiproduzioneAudio::comandoMotore(std::int64_t generazione, bool acceso) {
    generazioneMotore_ = generazione;
    inFunzione_ = acceso;
    motoreVoluto_ = false;
    rifacimentoProgrammato_ = false;
    if (acceso) return;
    spegniMotore();
    togliAscoltoUscita();
}

void RiproduzioneAudio::aspetta() const {
    codaRete_->sync([] {});
    codaMotore_->sync([] {});
}

void RiproduzioneAudio::chiudiRete() {
    attivo_ = false;
    motoreChiesto_ = false;
    battito_.reset();
    // Cancelling the watch closes the socket, once no read is under way.
    lettura_.reset();
    fd_ = -1;
    mittente_.reset();
    reteConti_.porta = 0;
}

void RiproduzioneAudio::leggi() {
    for (std::size_t volta = 0; volta < datagrammiPerEvento && fd_ >= 0; ++volta) {
        sockaddr_in da{};
        iovec dati{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> controllo{};
        msghdr messaggio{};
        messaggio.msg_name = &da;
        messaggio.msg_namelen = sizeof da;
        messaggio.msg_iov = &dati;
        messaggio.msg_iovlen = 1;
        messaggio.msg_control = controllo.data();
        messaggio.msg_controllen = controllo.size();
        const ssize_t n = ::recvmsg(fd_, &messaggio, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (respinto_ && respinto_(messaggio)) continue;
        ricevuto(static_cast<std::size_t>(n), da, orologio_());
    }
}

void RiproduzioneAudio::ricevuto(std::size_t lunghezza, const sockaddr_in& da, double adesso) {
    if (lunghezza != PacchettoAudio::dimensione) {
        ++reteConti_.rifiutati;
        return;
    }
    const std::span<const std::uint8_t> pacchetto(buffer_.data(), lunghezza);
    if (const auto contatore = PacchettoAudio::contatore(pacchetto); contatore && !finestra_.accetta(*contatore)) {
        ++reteConti_.ripetuti;
        return;
    }
    const auto aperto = PacchettoAudio::apri(pacchetto, chiave_, &finestra_);
    if (!aperto) {
        ++reteConti_.rifiutati;
        return;
    }
    ++reteConti_.validi;
    ++distinti_;
    const std::uint64_t contatore = aperto->contatore;
    if (!primoContatore_ || contatore < *primoContatore_) primoContatore_ = contatore;
    if (distinti_ == 1 || contatore > reteConti_.ultimoContatore) reteConti_.ultimoContatore = contatore;
    const std::uint64_t arco = reteConti_.ultimoContatore - *primoContatore_ + 1;
    reteConti_.persiInRete = arco > distinti_ ? arco - distinti_ : 0;
    mittente_ = da;
    ultimoValido_ = adesso;
    cassetta_.metti(*aperto);

    if (!motoreChiesto_) {
        motoreChiesto_ = true;
        codaMotore_->async([debole = weak_from_this()] {
            const auto p = debole.lock();
            if (!p || !p->inFunzione_ || p->motoreVoluto_) return;
            p->motoreVoluto_ = true;
            ++p->motoreConti_.nati;
            p->costruisci();
        });
    }
    if (!attivo_) {
        attivo_ = true;
        spara(true);
    }
}

void RiproduzioneAudio::batti() {
    if (fd_ < 0) return;
    const double adesso = orologio_();
    if (motoreChiesto_ && adesso - ultimoValido_ >= silenzioMotore) {
        motoreChiesto_ = false;
        codaMotore_->async([debole = weak_from_this()] {
            const auto p = debole.lock();
            if (!p || !p->motoreVoluto_) return;
            p->motoreVoluto_ = false;
            p->spegniMotore();
            p->togliAscoltoUscita();
            p->cassetta_.chiediAzzeramento();
            // Counted once done: a snapshot that shows it shows the engine off.
            ++p->motoreConti_.spenti;
        });
    }
    if (!attivo_) return;
    if (adesso - ultimoValido_ >= silenzioFine) {
        attivo_ = false;
        mandaResoconto(false, false, adesso);
        spara(false);
        return;
    }
    const CassettaAudio::Lettura lettura = cassetta_.leggi();
    const bool gira = uscitiAlBattito_ >= 0 && uscitiAlBattito_ < lettura.conti.campioniUsciti;
    uscitiAlBattito_ = lettura.conti.campioniUsciti;
    const bool suona = gira && lettura.conti.campioniSuonati > suonatiAllAvvio_;
    if (suona != ultimoSuonaDetto_ || adesso - ultimoResoconto_ >= 1.0) mandaResoconto(suona, false, adesso);
}

void RiproduzioneAudio::mandaResoconto(bool suona, bool fine, double adesso) {
    if (fd_ < 0 || !mittente_) return;
    if (numeroResoconto_ == std::numeric_limits<std::uint64_t>::max()) return;
    const CassettaAudio::Lettura lettura = cassetta_.leggi();
    const double riempimento = std::round(lettura.mediaMs);
    ResocontoAudio resoconto;
    resoconto.numero = numeroResoconto_++;
    resoconto.ultimoContatore = reteConti_.ultimoContatore;
    resoconto.persi = reteConti_.persiInRete;
    resoconto.riempimentoMs =
        std::isfinite(riempimento) && riempimento > 0 ? static_cast<std::uint16_t>(std::min(riempimento, 65'535.0)) : 0;
    resoconto.bersaglioMs = static_cast<std::uint16_t>(std::clamp(lettura.bersaglioMs, 0, 65'535));
    resoconto.vuoti = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(lettura.conti.vuoti, 0, std::numeric_limits<std::uint32_t>::max()));
    resoconto.suona = suona;
    resoconto.fine = fine;
    const auto sigillato = resoconto.sigilla(chiave_);
    if (!sigillato) return;
    ultimoResoconto_ = adesso;
    ultimoSuonaDetto_ = suona;
    const ssize_t mandati = ::sendto(fd_, sigillato->data(), sigillato->size(), MSG_NOSIGNAL,
                                     reinterpret_cast<const sockaddr*>(&*mittente_), sizeof *mittente_);
    if (mandati == static_cast<ssize_t>(sigillato->size())) ++reteConti_.resocontiInviati;
}

void RiproduzioneAudio::costruisci() {
    if (!inFunzione_ || !motoreVoluto_) return;
    spegniMotore();
    const auto formato = suono_->uscitaPredefinita();
    if (!formato || formato->canali < 1 || formato->frequenza <= 0) {
        ++motoreConti_.senzaFormato;
        riprovaPiuTardi();
        return;
    }
    // The server's notices arrive on its own thread: they only post here.
    auto rifai = [coda = codaMotore_, debole = weak_from_this()] {
        coda->async([debole] {
            if (const auto p = debole.lock()) p->programmaRifacimento();
        });
    };
    if (suono_->apriRiproduzione(uscita_, rifai, motore_) != 0 || !motore_) {
        motore_.reset();
        riprovaPiuTardi();
        return;
    }
    motoreConti_.acceso = true;
    ++motoreConti_.fatti;
    if (conAscoltoUscita_ && !gettoneUscita_) {
        const AscoltiUscita::Gettone gettone = AscoltiUscita::registra(rifai);
        gettoneUscita_ = gettone;
        gettoneServer_ = suono_->ascolta([gettone](EventoAudio evento, std::uint32_t) {
            if (evento == EventoAudio::uscitaPredefinita) AscoltiUscita::consegna(gettone);
        });
    }
}

void RiproduzioneAudio::riprovaPiuTardi() {
    codaMotore_->asyncAfter(attesaRiprova, [debole = weak_from_this(), generazione = generazioneMotore_] {
        const auto p = debole.lock();
        if (p && p->generazioneMotore_ == generazione && p->inFunzione_ && p->motoreVoluto_ &&
            !p->motoreConti_.acceso)
            p->costruisci();
    });
}

void RiproduzioneAudio::programmaRifacimento() {
    if (!inFunzione_ || !motoreVoluto_ || rifacimentoProgrammato_) return;
    rifacimentoProgrammato_ = true;
    codaMotore_->asyncAfter(attesaRifacimento, [debole = weak_from_this(), generazione = generazioneMotore_] {
        const auto p = debole.lock();
        if (!p || p->generazioneMotore_ != generazione) return;
        p->rifacimentoProgrammato_ = false;
        if (!p->inFunzione_ || !p->motoreVoluto_) return;
        p->spegniMotore();
        p->cassetta_.chiediAzzeramento();
        p->costruisci();
    });
}

void RiproduzioneAudio::spegniMotore() {
    // No render call runs once the stream is gone.
    motore_.reset();
    motoreConti_.acceso = false;
}

void RiproduzioneAudio::togliAscoltoUscita() {
    if (gettoneServer_) suono_->smettiDiAscoltare(*gettoneServer_);
    if (gettoneUscita_) AscoltiUscita::rimuovi(*gettoneUscita_);
    gettoneServer_.reset();
    gettoneUscita_.reset();
}

std::int64_t RiproduzioneAudio::nuovaGenerazione() {
    std::lock_guard lock(serraturaGenerazione_);
    return ++generazione_;
}

void RiproduzioneAudio::spara(bool inizio) {
    Richiamo richiamo;
    WorkQueue* coda = nullptr;
    {
        std::lock_guard lock(serraturaRichiami_);
        richiamo = inizio ? suInizio_ : suFine_;
        coda = codaRichiami_;
    }
    if (!richiamo) return;
    std::int64_t generazione = 0;
    {
        std::lock_guard lock(serraturaGenerazione_);
        generazione = generazione_;
    }
    coda->async([debole = weak_from_this(), generazione, richiamo = std::move(richiamo)] {
        const auto p = debole.lock();
        if (!p) return;
        {
            std::lock_guard lock(p->serraturaGenerazione_);
            if (p->generazione_ != generazione) return;
        }
        richiamo();
    });
}

} // namespace orvanto
