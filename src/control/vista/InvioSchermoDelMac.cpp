#include "control/vista/InvioSchermoDelMac.hpp"

#include "control/vista/RegoleInvioVista.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/log/Log.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace orvanto {

namespace {

using Errore = InvioSchermoDelMac::Errore;

constexpr int bufferVoluto = 2 * 1024 * 1024;

const PacketHeader::Wire& datagrammaBattito() {
    static const PacketHeader::Wire battito = PacketHeader::keepalive();
    return battito;
}

std::optional<std::string> interfacciaDi(const std::string& indirizzo) {
    const auto indirizzi = InterfaceInfo::system().addresses();
    if (!indirizzi) return std::nullopt;
    for (const auto& voce : *indirizzi)
        if (voce.ipv4 && *voce.ipv4 == indirizzo) return voce.name;
    return std::nullopt;
}

std::optional<sockaddr_in> indirizzoIPv4(const std::string& testo, std::uint16_t porta) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    if (::inet_pton(AF_INET, testo.c_str(), &a.sin_addr) != 1) return std::nullopt;
    return a;
}

// The descriptor until the sender takes it: closed on every way out before.
struct SocketInApertura {
    int fd;
    ~SocketInApertura() {
        if (fd >= 0) ::close(fd);
    }
    int rilascia() { return std::exchange(fd, -1); }
};

} // namespace

std::shared_ptr<InvioSchermoDelMac> InvioSchermoDelMac::crea(const std::string& sorgente,
                                                             const std::string& destinazione, std::uint16_t porta,
                                                             int banda, int bandaMassima) {
    return crea(sorgente, destinazione, porta, banda, bandaMassima, Collaboratori{});
}

std::string InvioSchermoDelMac::Errore::descrizione() const {
    if (const auto* s = std::get_if<Socket>(&caso)) return "socket, errno " + std::to_string(s->numero);
    if (const auto* i = std::get_if<Indirizzo>(&caso)) return "indirizzo \"" + i->testo + "\"";
    return "legame, errno " + std::to_string(std::get<Legame>(caso).numero);
}

struct InvioSchermoDelMac::Apertura {
    int fd;
    sockaddr_in destinazione;
    std::uint16_t portaLocale;
    RegolaBandaVista regola;
};

std::shared_ptr<InvioSchermoDelMac> InvioSchermoDelMac::crea(const std::string& sorgente,
                                                             const std::string& destinazione, std::uint16_t porta,
                                                             int banda, int bandaMassima,
                                                             Collaboratori collaboratori) {
    const auto verso = porta != 0 ? indirizzoIPv4(destinazione, porta) : std::nullopt;
    if (!verso) throw Errore{Errore::Indirizzo{destinazione}};
    const auto da = indirizzoIPv4(sorgente, 0);
    if (!da) throw Errore{Errore::Indirizzo{sorgente}};

    SocketInApertura socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) throw Errore{Errore::Socket{errno}};
    // Linux doubles the request and caps it at its maximum without a word:
    // only the size read back tells.
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &bufferVoluto, sizeof bufferVoluto);
    int concesso = 0;
    socklen_t misura = sizeof concesso;
    ::getsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &concesso, &misura);
    const int flag = ::fcntl(socket.fd, F_GETFL);
    if (flag < 0 || ::fcntl(socket.fd, F_SETFL, flag | O_NONBLOCK) < 0) throw Errore{Errore::Socket{errno}};
    // Linux routes by table even from a bound address: the interface keeps
    // the view on the link its source address belongs to.
    if (const auto nome = interfacciaDi(sorgente))
        if (::setsockopt(socket.fd, SOL_SOCKET, SO_BINDTODEVICE, nome->c_str(), socklen_t(nome->size())) != 0)
            throw Errore{Errore::Legame{errno}};
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&*da), sizeof *da) != 0)
        throw Errore{Errore::Legame{errno}};
    sockaddr_in legato{};
    socklen_t lunghezza = sizeof legato;
    const std::uint16_t portaLocale =
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&legato), &lunghezza) == 0 ? ntohs(legato.sin_port) : 0;

    const auto regola = RegolaBandaVista::crea(banda, bandaMassima);
    std::shared_ptr<InvioSchermoDelMac> invio(
        new InvioSchermoDelMac({socket.rilascia(), *verso, portaLocale, regola}, std::move(collaboratori)));
    invio->riga("pronto: da " + sorgente + ":" + std::to_string(portaLocale) + " a " + destinazione + ":" +
                std::to_string(porta) + ", banda " + std::to_string(regola.banda / 1000) + " kbit/s (tetto " +
                std::to_string(regola.tetto / 1000) + "), SO_SNDBUF " + std::to_string(concesso) + " byte");
    return invio;
}

InvioSchermoDelMac::InvioSchermoDelMac(Apertura apertura, Collaboratori collaboratori)
    : c_(std::move(collaboratori)), coda_("orvanto.vista.invio", *c_.orologio), fd_(apertura.fd),
      destinazione_(apertura.destinazione), portaLocale_(apertura.portaLocale), attesa_(RegoleInvioVista::primaAttesa),
      regola_(apertura.regola) {
    fotogrammi_.massimo = RegoleInvioVista::fotogrammiInCoda;
    if (!c_.manda)
        c_.manda = [](int fd, std::span<const std::uint8_t> dati, const sockaddr_in& verso) {
            return ::sendto(fd, dati.data(), dati.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&verso),
                            sizeof verso);
        };
}

InvioSchermoDelMac::~InvioSchermoDelMac() {
    // Released without ferma(): the sources go, and the socket with them.
    orologio_.reset();
    if (lettura_)
        lettura_.reset();
    else if (!chiuso_)
        ::close(fd_);
}

double InvioSchermoDelMac::adesso() const {
    return std::chrono::duration<double>(c_.orologio->now().time_since_epoch()).count();
}

void InvioSchermoDelMac::riga(const std::string& testo) const {
    Log::line("InvioSchermoDelMac", testo);
}

// --- Start and stop ---

void InvioSchermoDelMac::avvia() {
    coda_.async([debole = weak_from_this()] {
        const auto s = debole.lock();
        if (!s || s->chiuso_ || s->lettura_) return;
        {
            std::lock_guard guardia(s->serratura_);
            if (s->fermato_) return;
        }
        s->avvio_ = s->adesso();
        s->lettura_.emplace(s->coda_, s->fd_, [debole] {
            if (const auto s = debole.lock()) s->leggi();
        });
        s->orologio_.emplace(s->coda_, RegoleInvioVista::battito, [debole] {
            if (const auto s = debole.lock()) s->battito();
        });
        // The clock's first tick is now.
        s->battito();
    });
}

void InvioSchermoDelMac::ferma() {
    {
        std::lock_guard guardia(serratura_);
        fermato_ = true;
        fotogrammi_.voci.clear();
        battitoDaMandare_ = false;
    }
    coda_.async([debole = weak_from_this()] {
        if (const auto s = debole.lock()) s->chiudi();
    });
}

void InvioSchermoDelMac::chiudi() {
    if (chiuso_) return;
    orologio_.reset();
    if (lettura_)
        lettura_.reset(); // closes the socket
    else
        ::close(fd_);
    chiuso_ = true;
    riga("fermo: " + std::to_string(conti_.pacchetti) + " pacchetti, " + std::to_string(conti_.battiti) +
         " battiti, " + std::to_string(conti_.fotogrammiScartati) + " fotogrammi scartati, " +
         std::to_string(conti_.riscontriBuoni) + " riscontri buoni, " + std::to_string(conti_.riscontriButtati) +
         " buttati");
}

int InvioSchermoDelMac::bandaAttuale() {
    // On its own queue a wait would never end.
    if (coda_.isCurrent()) return regola_.banda;
    return coda_.sync([this] { return regola_.banda; });
}

InvioSchermoDelMac::Misure InvioSchermoDelMac::misure() {
    if (coda_.isCurrent()) return conti_;
    return coda_.sync([this] { return conti_; });
}

// --- Frames ---

void InvioSchermoDelMac::accoda(std::vector<std::vector<std::uint8_t>> pacchetti, bool keyframe,
                                std::uint64_t etichetta) {
    CodaFotogrammiVista::Esito esito;
    bool avviaGiro = false;
    {
        std::lock_guard guardia(serratura_);
        if (fermato_) return;
        esito = fotogrammi_.accoda(std::move(pacchetti), keyframe, etichetta);
        if (!giroProgrammato_ && !fotogrammi_.voci.empty()) avviaGiro = giroProgrammato_ = true;
    }
    if (esito.scartati == 0 && !esito.serveKeyframe && !avviaGiro) return;
    coda_.async([debole = weak_from_this(), esito, avviaGiro] {
        const auto s = debole.lock();
        if (!s) return;
        s->conti_.fotogrammiScartati += esito.scartati;
        if (esito.serveKeyframe) {
            ++s->conti_.keyframeChiesti;
            if (s->suKeyframe) s->suKeyframe();
        }
        if (avviaGiro) s->giro();
    });
}

void InvioSchermoDelMac::giro() {
    for (int inviati = 0; inviati < RegoleInvioVista::pacchettiPerGiro; ++inviati) {
        std::span<const std::uint8_t> dati;
        std::shared_ptr<const CodaFotogrammiVista::Pacchetti> tiene; // what `dati` points into
        std::optional<std::uint64_t> numero;
        {
            std::lock_guard guardia(serratura_);
            if (fermato_ || chiuso_) {
                giroProgrammato_ = false;
                return;
            }
            if (battitoDaMandare_) {
                dati = datagrammaBattito();
            } else if (!fotogrammi_.voci.empty() &&
                       fotogrammi_.voci.front().prossimo < fotogrammi_.voci.front().pacchetti->size()) {
                const auto& testa = fotogrammi_.voci.front();
                tiene = testa.pacchetti;
                dati = (*tiene)[testa.prossimo];
                numero = testa.numero;
            } else {
                giroProgrammato_ = false;
                return;
            }
        }
        const ssize_t n = c_.manda(fd_, dati, destinazione_);
        const int errore = n < 0 ? errno : 0;
        if (n < 0 && errore == EINTR) continue;
        if (n < 0 && (errore == EAGAIN || errore == ENOBUFS)) return indietreggia();
        const bool intero = n == ssize_t(dati.size());
        if (intero)
            attesa_ = RegoleInvioVista::primaAttesa;
        else
            ++conti_.persi;
        if (!numero) {
            if (intero) ++conti_.battiti;
            std::lock_guard guardia(serratura_);
            battitoDaMandare_ = false;
            continue;
        }
        if (intero) ++conti_.pacchetti;
        std::optional<std::uint64_t> uscita;
        {
            std::lock_guard guardia(serratura_);
            if (!fotogrammi_.voci.empty() && fotogrammi_.voci.front().numero == *numero) {
                auto& testa = fotogrammi_.voci.front();
                if (++testa.prossimo >= testa.pacchetti->size()) {
                    if (intero) uscita = testa.etichetta;
                    fotogrammi_.voci.erase(fotogrammi_.voci.begin());
                }
            }
        }
        if (uscita) uscito(*uscita);
    }
    bool passo = false;
    {
        std::lock_guard guardia(serratura_);
        passo = !battitoDaMandare_ && !fotogrammi_.voci.empty() && fotogrammi_.voci.front().keyframe &&
                fotogrammi_.voci.size() <= RegoleInvioVista::fotogrammiInCoda;
    }
    programmaGiro(passo);
}

void InvioSchermoDelMac::uscito(std::uint64_t etichetta) {
    if (!std::exchange(unFotogrammaUscito_, true)) riga("primo fotogramma uscito");
    if (ultimaEtichettaUscita_ == etichetta) return;
    ultimaEtichettaUscita_ = etichetta;
    if (suFotogrammaUscito) suFotogrammaUscito(etichetta);
}

void InvioSchermoDelMac::programmaGiro(bool passoKeyframe) {
    const auto continua = [debole = weak_from_this()] {
        if (const auto s = debole.lock()) s->giro();
    };
    if (!passoKeyframe) return coda_.async(continua);
    if (c_.suAttesa) c_.suAttesa(RegoleInvioVista::passoKeyframe);
    coda_.asyncAfter(RegoleInvioVista::passoKeyframe, continua);
}

void InvioSchermoDelMac::indietreggia() {
    if (ritentoProgrammato_) return;
    ritentoProgrammato_ = true;
    const auto attesa = attesa_;
    attesa_ = std::min<Clock::Duration>(2 * attesa_, RegoleInvioVista::attesaMassima);
    if (c_.suAttesa) c_.suAttesa(attesa);
    coda_.asyncAfter(attesa, [debole = weak_from_this()] {
        const auto s = debole.lock();
        if (!s) return;
        s->ritentoProgrammato_ = false;
        s->giro();
    });
}

// --- Acknowledgements and the clock ---

void InvioSchermoDelMac::leggi() {
    if (chiuso_) return;
    for (int letti = 0; letti < RegoleInvioVista::pacchettiPerGiro; ++letti) {
        std::array<std::uint8_t, 64> dati{};
        sockaddr_in da{};
        socklen_t lunghezza = sizeof da;
        const ssize_t n =
            ::recvfrom(fd_, dati.data(), dati.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&da), &lunghezza);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        // Only the device, from the port its frames go to, acknowledges: anything else is counted and dropped.
        const bool daLui = lunghezza >= sizeof da && da.sin_family == AF_INET &&
                           da.sin_addr.s_addr == destinazione_.sin_addr.s_addr && da.sin_port == destinazione_.sin_port;
        const auto testa = daLui ? PacketHeader::fromData(std::span(dati.data(), std::size_t(n))) : std::nullopt;
        if (!testa || !testa->isAck()) {
            ++conti_.riscontriButtati;
            continue;
        }
        const double ora = adesso();
        ultimoRiscontro_ = ora;
        ++conti_.riscontriBuoni;
        if (unFotogrammaUscito_ && !std::exchange(primoRiscontroDetto_, true)) {
            riga("primo riscontro dall'iPhone, dopo il primo fotogramma");
            if (suPrimoRiscontro) suPrimoRiscontro();
        }
        const float perdita = testa->lossPercent();
        if (const auto nuova = regola_.aggiorna(perdita, ora)) {
            std::array<char, 96> testo{};
            std::snprintf(testo.data(), testo.size(), "banda %d kbit/s (perdita %.1f%%)", *nuova / 1000,
                          double(perdita));
            riga(testo.data());
            if (suBanda) suBanda(*nuova);
        }
        if (testa->wantsKeyframe()) {
            bool attende = false;
            {
                std::lock_guard guardia(serratura_);
                attende = fotogrammi_.haKeyframe();
            }
            if (!attende) {
                ++conti_.keyframeChiesti;
                if (suKeyframe) suKeyframe();
            }
        }
    }
}

void InvioSchermoDelMac::battito() {
    if (!silenzioDetto_) {
        const double ora = adesso();
        const bool silenzio =
            ultimoRiscontro_
                ? ora - *ultimoRiscontro_ >= std::chrono::duration<double>(RegoleInvioVista::silenzioDopoRiscontro).count()
                : ora - avvio_ >= std::chrono::duration<double>(RegoleInvioVista::silenzioSenzaRiscontro).count();
        if (silenzio) {
            riga(ultimoRiscontro_ ? "silenzio: nessun riscontro da 5 s" : "silenzio: nessun riscontro in 10 s");
            silenzioDetto_ = true;
            if (suSilenzio) suSilenzio();
        }
    }
    bool avviaGiro = false;
    {
        std::lock_guard guardia(serratura_);
        if (fermato_) return;
        battitoDaMandare_ = true;
        if (!giroProgrammato_) avviaGiro = giroProgrammato_ = true;
    }
    if (avviaGiro) giro();
}

} // namespace orvanto
