#include "audio/InvioAudio.hpp"

#include "audio/SecondiFermi.hpp"
#include "foundation/stream/ErroreAudio.hpp"
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/RegistroChiaviAudio.hpp"
#include "foundation/stream/SigilloAudio.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr int campioniPerPacchetto = static_cast<int>(PacchettoAudio::campioni);
constexpr int resocontiPerEvento = 64;
constexpr int bufferInvio = 262'144;

// Closes a socket that did not make it to the queue.
struct SocketInApertura {
    int fd;
    ~SocketInApertura() {
        if (fd >= 0) ::close(fd);
    }
    int rilascia() { return std::exchange(fd, -1); }
};

std::optional<std::string> interfacciaDi(const std::string& indirizzo) {
    const auto indirizzi = InterfaceInfo::system().addresses();
    if (!indirizzi) return std::nullopt;
    for (const auto& voce : *indirizzi) {
        if (voce.ipv4 && *voce.ipv4 == indirizzo) return voce.name;
    }
    return std::nullopt;
}

} // namespace

InvioAudio::InvioAudio(const Crypto::SymmetricKey& chiave, Orologio orologio, Clock& clock)
    : chiave_(chiave), chiaveValida_(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::invio)),
      orologio_(orologio ? std::move(orologio) : Orologio(&secondiFermi)),
      coda_(std::make_unique<DispatchQueue>("orvanto.audio.invio", clock)), anelloDati_(2 * capienza),
      attesa_(2 * capienzaAttesa), uscita_(2 * capienza) {
    inPreparazione_.reserve(campioniPerPacchetto);
}

InvioAudio::~InvioAudio() {
    // The owner closes first; a sender dropped open still lets go of its socket.
    lettura_.reset();
    svuotamento_.reset();
}

float InvioAudio::volume() const {
    std::lock_guard lock(serratura_);
    return volume_;
}

void InvioAudio::volume(float volume) {
    std::lock_guard lock(serratura_);
    volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

bool InvioAudio::muto() const {
    std::lock_guard lock(serratura_);
    return muto_;
}

void InvioAudio::muto(bool muto) {
    std::lock_guard lock(serratura_);
    muto_ = muto;
}

bool InvioAudio::altroSuona() const {
    const double adesso = orologio_();
    std::lock_guard lock(serratura_);
    return suonaVisto_ && adesso - istanteSuona_ < suonaPer;
}

InvioAudio::Conti InvioAudio::conti() const {
    Conti conti;
    {
        std::lock_guard lock(serratura_);
        conti = conti_;
    }
    std::lock_guard lock(anello_);
    conti.campioniScartati += anelloScartati_;
    conti.attesePerSerratura += anelloAttese_;
    conti.campioniFuoriSessione += anelloFuori_;
    return conti;
}

std::uint16_t InvioAudio::portaLocale() const {
    std::lock_guard lock(serratura_);
    return portaLocale_;
}

void InvioAudio::apri(const std::string& verso, std::uint16_t porta, const std::optional<std::string>& da) {
    std::lock_guard comandi(serraturaComandi_);
    if (!chiaveValida_) throw ErroreAudio::chiaveGiaUsata();
    chiudiSuCoda();

    sockaddr_in destinazione{};
    destinazione.sin_family = AF_INET;
    destinazione.sin_port = htons(porta);
    if (::inet_pton(AF_INET, verso.c_str(), &destinazione.sin_addr) != 1) throw ErroreAudio::indirizzo(verso);
    sockaddr_in locale{};
    locale.sin_family = AF_INET;
    locale.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool sorgente = da && !da->empty() && *da != "0.0.0.0";
    if (sorgente && ::inet_pton(AF_INET, da->c_str(), &locale.sin_addr) != 1) throw ErroreAudio::indirizzo(*da);

    SocketInApertura socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0) throw ErroreAudio::socket(errno);
    // A refusal only leaves the default. Linux doubles the request and caps
    // it at its maximum without a word: only the size read back tells.
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &bufferInvio, sizeof bufferInvio);
    int concesso = 0;
    socklen_t misura = sizeof concesso;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &concesso, &misura) == 0) {
        Log::line("InvioAudio", "SO_SNDBUF chiesto=" + std::to_string(bufferInvio) +
                                    ", concesso=" + std::to_string(concesso));
    }
    // Linux routes by table even from a bound address: the interface keeps
    // the sound on the link its source address belongs to.
    bool legatoAllInterfaccia = false;
    if (sorgente) {
        if (const auto nome = interfacciaDi(*da)) {
            if (::setsockopt(socket.fd, SOL_SOCKET, SO_BINDTODEVICE, nome->c_str(),
                             static_cast<socklen_t>(nome->size())) != 0) {
                throw ErroreAudio::socket(errno);
            }
            legatoAllInterfaccia = true;
        }
    }
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) != 0) {
        // The source address left this machine: any address, any interface.
        if (errno != EADDRNOTAVAIL || !sorgente) throw ErroreAudio::socket(errno);
        if (legatoAllInterfaccia && ::setsockopt(socket.fd, SOL_SOCKET, SO_BINDTODEVICE, "", 0) != 0) {
            throw ErroreAudio::socket(errno);
        }
        locale.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) != 0) {
            throw ErroreAudio::socket(errno);
        }
    }
    sockaddr_in legato{};
    socklen_t lunghezza = sizeof legato;
    const std::uint16_t portaLegata =
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&legato), &lunghezza) == 0 ? ntohs(legato.sin_port) : 0;

    const int fd = socket.rilascia();
    coda_->sync([&] {
        fd_ = fd;
        destinazione_ = destinazione;
        inPreparazione_.clear();
        const std::weak_ptr<InvioAudio> debole = weak_from_this();
        lettura_ = std::make_unique<ReadSource>(*coda_, fd, [debole] {
            if (const auto invio = debole.lock()) invio->leggiResoconti();
        });
        svuotamento_ = std::make_unique<DispatchTimer>(*coda_, 5ms, [debole] {
            if (const auto invio = debole.lock()) invio->svuota();
        });
    });
    {
        std::lock_guard lock(anello_);
        ++anelloGenerazione_;
        anelloAperto_ = true;
        anelloQuanti_ = 0;
        anelloBucoDopo_.reset();
    }
    std::lock_guard lock(serratura_);
    inSessione_ = true;
    portaLocale_ = portaLegata;
}

void InvioAudio::chiudi() {
    std::lock_guard comandi(serraturaComandi_);
    chiudiSuCoda();
}

// Under serraturaComandi_.
void InvioAudio::chiudiSuCoda() {
    {
        std::lock_guard lock(anello_);
        ++anelloGenerazione_;
        anelloAperto_ = false;
        anelloQuanti_ = 0;
        anelloBucoDopo_.reset();
    }
    {
        std::lock_guard lock(serratura_);
        inSessione_ = false;
        suonaVisto_ = false;
        portaLocale_ = 0;
    }
    auto sullaCoda = [this] {
        svuotamento_.reset();
        // Cancelling the watch closes the socket, once no read is under way.
        lettura_.reset();
        fd_ = -1;
        inPreparazione_.clear();
    };
    if (coda_->isCurrent()) {
        sullaCoda();
    } else {
        coda_->sync(sullaCoda);
    }
}

void InvioAudio::spingi(const float* sinistro, const float* destro, int quanti) {
    if (quanti <= 0) return;
    std::unique_lock lock(anello_, std::try_to_lock);
    if (!lock.owns_lock()) {
        ++attesaFallite_;
        if (attesaQuanti_ + quanti > capienzaAttesa) {
            attesaPersi_ += attesaQuanti_ + quanti;
            attesaQuanti_ = 0;
            attesaBuco_ = true;
            return;
        }
        std::int16_t* dove = attesa_.data() + 2 * attesaQuanti_;
        for (int i = 0; i < quanti; ++i) {
            dove[2 * i] = SigilloAudio::campione(sinistro[i]);
            dove[2 * i + 1] = SigilloAudio::campione(destro[i]);
        }
        attesaQuanti_ += quanti;
        return;
    }
    if (attesaGenerazione_ != anelloGenerazione_) {
        // The side buffer belongs to an earlier opening.
        attesaQuanti_ = 0;
        attesaBuco_ = false;
        attesaGenerazione_ = anelloGenerazione_;
    }
    if (anelloAperto_) {
        if (attesaBuco_) {
            segnaBuco();
            attesaBuco_ = false;
        }
        const std::int16_t* attesa = attesa_.data();
        accoda(attesaQuanti_, [attesa](int i, int canale) { return attesa[2 * i + canale]; });
        accoda(quanti, [sinistro, destro](int i, int canale) {
            return SigilloAudio::campione(canale == 0 ? sinistro[i] : destro[i]);
        });
    } else {
        anelloFuori_ += quanti + attesaQuanti_;
        attesaBuco_ = false;
    }
    attesaQuanti_ = 0;
    anelloScartati_ += std::exchange(attesaPersi_, 0);
    anelloAttese_ += std::exchange(attesaFallite_, 0);
}

template <class Campione>
void InvioAudio::accoda(int quanti, Campione campione) {
    if (quanti <= 0) return;
    if (quanti > capienza) {
        anelloScartati_ += quanti;
        segnaBuco();
        return;
    }
    if (anelloQuanti_ + quanti > capienza) {
        // The newest sound is kept: what waits is dropped, with a hole before the new.
        anelloScartati_ += anelloQuanti_;
        anelloQuanti_ = 0;
        anelloBucoDopo_ = 0;
    }
    int dove = (anelloInizio_ + anelloQuanti_) % capienza;
    for (int i = 0; i < quanti; ++i) {
        anelloDati_[2 * dove] = campione(i, 0);
        anelloDati_[2 * dove + 1] = campione(i, 1);
        if (++dove == capienza) dove = 0;
    }
    anelloQuanti_ += quanti;
}

// One hole at most, at the end of the queued sound: the frames after a
// pending one are dropped.
void InvioAudio::segnaBuco() {
    if (!anelloBucoDopo_) {
        anelloBucoDopo_ = anelloQuanti_;
        return;
    }
    anelloScartati_ += anelloQuanti_ - *anelloBucoDopo_;
    anelloQuanti_ = *anelloBucoDopo_;
}

void InvioAudio::svuota() {
    if (fd_ < 0) return;
    std::size_t quanti = 0;
    std::optional<int> buco;
    std::int64_t scartati = 0, fuori = 0, attese = 0;
    {
        std::lock_guard lock(anello_);
        quanti = static_cast<std::size_t>(anelloQuanti_);
        const std::size_t primi = std::min(quanti, static_cast<std::size_t>(capienza - anelloInizio_));
        std::memcpy(uscita_.data(), anelloDati_.data() + 2 * anelloInizio_, primi * 2 * sizeof(std::int16_t));
        std::memcpy(uscita_.data() + 2 * primi, anelloDati_.data(), (quanti - primi) * 2 * sizeof(std::int16_t));
        anelloInizio_ = static_cast<int>((static_cast<std::size_t>(anelloInizio_) + quanti) % capienza);
        anelloQuanti_ = 0;
        buco = std::exchange(anelloBucoDopo_, std::nullopt);
        scartati = std::exchange(anelloScartati_, 0);
        fuori = std::exchange(anelloFuori_, 0);
        attese = std::exchange(anelloAttese_, 0);
    }
    bool muto = false;
    std::uint16_t volume = 0;
    {
        std::lock_guard lock(serratura_);
        conti_.campioniScartati += scartati;
        conti_.campioniFuoriSessione += fuori;
        conti_.attesePerSerratura += attese;
        volume = SigilloAudio::volume(volume_);
        muto = muto_;
    }
    if (!buco) {
        emetti(0, quanti, muto, volume);
        return;
    }
    const std::size_t h = std::min(quanti, static_cast<std::size_t>(*buco));
    emetti(0, h, muto, volume);
    // The receiver sees exactly one packet missing at the discontinuity.
    inPreparazione_.clear();
    if (contatore_ != std::numeric_limits<std::uint64_t>::max()) ++contatore_;
    emetti(h, quanti, muto, volume);
}

void InvioAudio::emetti(std::size_t da, std::size_t a, bool muto, std::uint16_t volume) {
    const std::int16_t* campioni = uscita_.data() + 2 * da;
    std::size_t restanti = 2 * (a - da);
    while (restanti > 0) {
        const std::size_t presi = std::min(restanti, campioniPerPacchetto - inPreparazione_.size());
        inPreparazione_.insert(inPreparazione_.end(), campioni, campioni + presi);
        campioni += presi;
        restanti -= presi;
        if (inPreparazione_.size() < static_cast<std::size_t>(campioniPerPacchetto)) break;
        if (contatore_ != std::numeric_limits<std::uint64_t>::max()) {
            const auto pacchetto = PacchettoAudio::sigilla(contatore_++, muto, volume, inPreparazione_, chiave_);
            ssize_t mandati = -1;
            int errore = 0;
            if (pacchetto) {
                mandati = ::sendto(fd_, pacchetto->data(), pacchetto->size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&destinazione_), sizeof destinazione_);
                errore = mandati < 0 ? errno : 0;
            }
            std::lock_guard lock(serratura_);
            if (pacchetto && mandati == static_cast<ssize_t>(pacchetto->size())) {
                ++conti_.inviati;
            } else {
                ++conti_.scartatiRete;
                if (errore != 0) conti_.ultimoErrore = errore;
            }
        }
        inPreparazione_.clear();
    }
}

void InvioAudio::leggiResoconti() {
    if (fd_ < 0) return;
    for (int volta = 0; volta < resocontiPerEvento; ++volta) {
        const ssize_t n = ::recv(fd_, bufferResoconti_.data(), bufferResoconti_.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        const auto resoconto = ResocontoAudio::apri(
            std::span<const std::uint8_t>(bufferResoconti_.data(), static_cast<std::size_t>(n)), chiave_,
            &finestraResoconti_);
        const double adesso = orologio_();
        std::lock_guard lock(serratura_);
        if (!resoconto) {
            ++conti_.resocontiRifiutati;
            continue;
        }
        ++conti_.resocontiValidi;
        if (!resoconto->suona) ++conti_.resocontiNonSuono;
        conti_.ultimoResoconto = *resoconto;
        if (resoconto->suona && inSessione_) {
            suonaVisto_ = true;
            istanteSuona_ = adesso;
        }
        if (resoconto->fine) {
            suonaVisto_ = false;
            ++conti_.resocontiFine;
        }
    }
}

} // namespace orvanto
