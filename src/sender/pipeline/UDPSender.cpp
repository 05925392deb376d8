#include "sender/pipeline/UDPSender.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/PreferencesStore.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "foundation/stream/TracciaDatagramma.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/log/Log.hpp"
#include "sender/pipeline/RiservaDatagrammi.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t limiteBattito = 8;
constexpr std::size_t limiteCursore = 16;
// A plain position update: header and cursor record, no pointer image.
constexpr std::size_t cursoreSemplice = 28;
constexpr auto intervalloKeyframe = 500ms;
constexpr int letturePerRisveglio = 64;

void logSender(const std::string& message) { Log::line("UDPSender", message); }

std::string testoErrore(int number) {
    char buffer[256];
    return ::strerror_r(number, buffer, sizeof buffer);
}

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address, text, sizeof text) ? text : "?";
}

bool erroreDiRotta(int number) {
    return number == EADDRNOTAVAIL || number == ENETDOWN || number == ENETUNREACH || number == EHOSTDOWN ||
           number == EHOSTUNREACH;
}

// The keyframe pause in microseconds, 0 when pacing is off.
std::int64_t pausaMicrosecondi() {
    const std::int64_t value = PreferencesStore::integer("ORVANTO_SPALMATURA_US", "mittente.spalmaturaMicrosecondi", 1500);
    return value <= 0 ? 0 : std::min<std::int64_t>(value, 8000);
}

std::size_t arretratoMassimo() {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(
        PreferencesStore::integer("ORVANTO_SPALMATURA_ARRETRATO", "mittente.spalmaturaArretratoMax", 2), 1, 2));
}

// Closes the socket of a failed open on every way out.
struct SocketInApertura {
    int fd;
    ~SocketInApertura() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// The interface that holds an own address, by name.
std::optional<std::string> interfacciaDi(const InterfaceInfo& info, const std::string& address) {
    const auto addresses = info.addresses();
    if (!addresses) return std::nullopt;
    for (const auto& entry : *addresses)
        if (entry.ipv4 && *entry.ipv4 == address) return entry.name;
    return std::nullopt;
}

// The own address that routing picks to reach the destination: a throw-away
// socket connected to it, which sends nothing.
std::optional<std::string> sorgenteVerso(const sockaddr_in& destination) {
    SocketInApertura probe{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)};
    if (probe.fd < 0 ||
        ::connect(probe.fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    return dotted(local.sin_addr);
}

} // namespace

// Everything the sender keeps. Work on the send queue holds this, never the
// sender, so the sender always goes on its owner's thread, where its queue
// finishes its work and ends.
struct UDPSender::Impl : std::enable_shared_from_this<Impl> {
    enum class Corsia { battito, cursore, video };

    struct FotogrammaInCoda {
        std::uint32_t frameID;
        bool isKeyframe;
        std::vector<Datagram> pacchetti;
        std::size_t prossimo = 0;
    };

    // The batch on its way: taken from one lane under one lock hold and sent
    // outside it. A control batch is one datagram, so that a heartbeat queued
    // meanwhile still goes before the next cursor datagram; a video batch is
    // a run of the head frame's datagrams, moved out of their places (never
    // copied) and put back unless done with.
    struct Lotto {
        Corsia corsia = Corsia::video;
        std::uint32_t frameID = 0;
        std::vector<Datagram> datagrammi;
        // From the front, the datagrams done with: sent or given up.
        std::size_t chiusi = 0;
    };

    Impl(UDPSender& owner, Ambiente ambiente, DispatchQueue& ioQueue)
        : owner(owner),
          clock(ambiente.clock ? *ambiente.clock : Clock::steady()),
          mainQueue(ambiente.mainQueue ? *ambiente.mainQueue : MainQueue::shared()),
          invio(ambiente.invio ? std::move(ambiente.invio) : Invio(invioDiSistema)),
          interfacce(ambiente.interfacce ? *ambiente.interfacce : InterfaceInfo::system()), ioQueue(ioQueue) {
        ioLotto.datagrammi.reserve(budgetPerGiro);
    }

    // Its callbacks; alive while the send queue runs, which the sender ends
    // before it goes.
    UDPSender& owner;
    Clock& clock;
    WorkQueue& mainQueue;
    const Invio invio;
    const InterfaceInfo& interfacce;
    DispatchQueue& ioQueue;

    // Lane side.
    std::mutex laneLock;
    std::deque<Datagram> corsiaBattito;
    std::deque<Datagram> corsiaCursore;
    std::deque<FotogrammaInCoda> corsiaVideo;
    bool svuotamentoProgrammato = false;
    bool accetta = false;
    std::uint64_t generazione = 0;
    std::int64_t keyframeChiestiDalRicevitore = 0;
    std::int64_t giriSpalmati = 0;
    std::int64_t spalmaturaInterrotta = 0;
    std::vector<std::string> indirizziAnnunciati;

    // Statistics.
    mutable std::mutex statsLock;
    std::uint64_t attesePerCongestione = 0;
    std::uint64_t pacchettiScartati = 0;
    std::uint64_t erroriDiRotta = 0;
    std::int64_t sessioneSent = 0;
    std::int64_t sessioneBytes = 0;
    std::uint64_t sessioneAttese = 0;
    std::uint64_t sessioneScartati = 0;
    std::uint64_t sessioneFotogrammi = 0;
    std::int64_t sessioneErrori = 0;
    std::int64_t totalSent = 0;
    std::int64_t totalBytes = 0;
    std::int64_t totalErrors = 0;
    double lastPps = 0;
    double lastKbps = 0;
    std::uint64_t attesePrec = 0;
    std::uint64_t scartatiPrec = 0;
    std::uint64_t rottePrec = 0;
    std::optional<Clock::TimePoint> ultimaRichiestaKeyframe;

    // Acknowledgements.
    mutable std::mutex lastAckLock;
    std::optional<Clock::TimePoint> lastAckReceivedAt;
    std::int64_t totalAcksReceived = 0;
    float lastReceiverLossPercent = 0;
    std::uint64_t provenienzeRifiutate = 0;

    // Touched only on ioQueue (open and stop reach it synchronously).
    int ioFD = -1;
    std::uint64_t ioGenerazione = 0;
    sockaddr_in ioDestAddr{};
    std::set<in_addr_t> ioMittentiAmmessi;
    std::optional<ReadSource> ioReadSource;
    Clock::Duration ioAttesaCorrente = attesaMinima;
    bool ioRitentoProgrammato = false;
    bool ioProvenienzaDiversaSegnalata = false;
    Clock::Duration ritmoLog = 5s;
    Clock::TimePoint lastStatLog{};
    std::int64_t sentInWindow = 0;
    std::int64_t bytesInWindow = 0;
    std::int64_t errorsInWindow = 0;
    Lotto ioLotto;
    // The running turn: what has left, counted once at its end, and the video
    // datagrams' buffers, for the framer to fill again.
    std::int64_t ioInviatiNelGiro = 0;
    std::int64_t ioByteNelGiro = 0;
    std::vector<Datagram> ioSpesi;

    // Every drain carries the generation it was queued for, and one queued
    // for another generation ends without touching anything.
    void programmaSvuotamento(std::uint64_t g) {
        ioQueue.async([impl = shared_from_this(), g] {
            if (g == impl->ioGenerazione) impl->svuota();
        });
    }

    std::size_t videoInCoda() const {
        std::size_t queued = 0;
        for (const auto& entry : corsiaVideo)
            queued += entry.pacchetti.size() - std::min(entry.prossimo, entry.pacchetti.size());
        return queued;
    }

    void accodaControllo(Corsia corsia, Datagram datagram) {
        std::optional<std::uint64_t> programma;
        {
            std::lock_guard guard(laneLock);
            if (!accetta) return;
            if (corsia == Corsia::battito) {
                while (corsiaBattito.size() >= limiteBattito) corsiaBattito.pop_front();
                corsiaBattito.push_back(std::move(datagram));
            } else {
                while (corsiaCursore.size() >= limiteCursore) {
                    auto plain = std::find_if(corsiaCursore.begin(), corsiaCursore.end(),
                                              [](const Datagram& d) { return d.size() <= cursoreSemplice; });
                    corsiaCursore.erase(plain != corsiaCursore.end() ? plain : corsiaCursore.begin());
                }
                corsiaCursore.push_back(std::move(datagram));
            }
            if (!svuotamentoProgrammato) {
                svuotamentoProgrammato = true;
                programma = generazione;
            }
        }
        if (programma) programmaSvuotamento(*programma);
    }

    void accodaVideo(Datagram datagram, std::uint32_t frameID, bool isKeyframe) {
        std::uint64_t scartati = 0;
        std::uint64_t fotogrammi = 0;
        bool keyframeVoluto = false;
        std::optional<std::uint64_t> programma;
        {
            std::lock_guard guard(laneLock);
            if (!accetta) return;
            if (!corsiaVideo.empty() && corsiaVideo.back().frameID == frameID) {
                corsiaVideo.back().pacchetti.push_back(std::move(datagram));
            } else {
                FotogrammaInCoda entry{frameID, isKeyframe, {}, 0};
                entry.pacchetti.push_back(std::move(datagram));
                corsiaVideo.push_back(std::move(entry));
                while (corsiaVideo.size() > maxFotogrammiArretrati) {
                    const auto candidates = corsiaVideo.begin() + static_cast<std::ptrdiff_t>(corsiaVideo.size() - 1);
                    auto victim = std::find_if(corsiaVideo.begin(), candidates,
                                               [](const auto& e) { return !e.isKeyframe && e.prossimo == 0; });
                    if (victim == candidates)
                        victim = std::find_if(corsiaVideo.begin(), candidates, [](const auto& e) { return !e.isKeyframe; });
                    if (victim == candidates) victim = corsiaVideo.begin();
                    scartati += victim->pacchetti.size() - std::min(victim->prossimo, victim->pacchetti.size());
                    ++fotogrammi;
                    corsiaVideo.erase(victim);
                }
            }
            keyframeVoluto = fotogrammi > 0 && std::none_of(corsiaVideo.begin(), corsiaVideo.end(),
                                                             [](const auto& e) { return e.isKeyframe; });
            if (!svuotamentoProgrammato) {
                svuotamentoProgrammato = true;
                programma = generazione;
            }
        }
        if (fotogrammi > 0) {
            {
                std::lock_guard guard(statsLock);
                pacchettiScartati += scartati;
                sessioneScartati += scartati;
                sessioneFotogrammi += fotogrammi;
            }
            RiepilogoSessione::condiviso().registraAvviso(
                ErrorCode::avvisoFotogrammiScartati,
                std::to_string(scartati) + " pacchetti in " + std::to_string(fotogrammi) + " fotogrammi");
        }
        if (keyframeVoluto) richiediKeyframe();
        if (programma) programmaSvuotamento(*programma);
    }

    void richiediKeyframe() {
        {
            std::lock_guard guard(statsLock);
            const auto now = clock.now();
            if (ultimaRichiestaKeyframe && now - *ultimaRichiestaKeyframe < intervalloKeyframe) return;
            ultimaRichiestaKeyframe = now;
        }
        owner.onNeedKeyframe();
    }

    // With laneLock held. The next datagrams by lane priority, at most
    // `massimo`; false when every lane is empty.
    bool prendiLotto(std::size_t massimo) {
        ioLotto.chiusi = 0;
        for (const Corsia corsia : {Corsia::battito, Corsia::cursore}) {
            auto& lane = corsia == Corsia::battito ? corsiaBattito : corsiaCursore;
            if (lane.empty()) continue;
            ioLotto.corsia = corsia;
            ioLotto.datagrammi.push_back(std::move(lane.front()));
            lane.pop_front();
            return true;
        }
        while (!corsiaVideo.empty() && corsiaVideo.front().prossimo >= corsiaVideo.front().pacchetti.size())
            corsiaVideo.pop_front();
        if (corsiaVideo.empty()) return false;
        auto& head = corsiaVideo.front();
        ioLotto.corsia = Corsia::video;
        ioLotto.frameID = head.frameID;
        const std::size_t fine = head.prossimo + std::min(massimo, head.pacchetti.size() - head.prossimo);
        for (std::size_t i = head.prossimo; i < fine; ++i) ioLotto.datagrammi.push_back(std::move(head.pacchetti[i]));
        return true;
    }

    // With laneLock held. The batch's datagrams done with move the head's
    // cursor on and the rest go back where they were taken from; a video
    // batch's only while its frame is still at the head of the lane (a frame
    // dropped meanwhile takes them with it). Video buffers not put back are
    // kept for the framer.
    void chiudiLotto() {
        auto& datagrammi = ioLotto.datagrammi;
        if (datagrammi.empty()) return;
        const std::size_t chiusi = std::min(ioLotto.chiusi, datagrammi.size());
        if (ioLotto.corsia != Corsia::video) {
            auto& lane = ioLotto.corsia == Corsia::battito ? corsiaBattito : corsiaCursore;
            if (chiusi == 0) lane.push_front(std::move(datagrammi.front()));
            datagrammi.clear();
            return;
        }
        if (!corsiaVideo.empty()) {
            auto& head = corsiaVideo.front();
            if (head.frameID == ioLotto.frameID && head.prossimo + datagrammi.size() <= head.pacchetti.size() &&
                head.pacchetti[head.prossimo].empty()) {
                for (std::size_t i = chiusi; i < datagrammi.size(); ++i)
                    head.pacchetti[head.prossimo + i] = std::move(datagrammi[i]);
                head.prossimo += chiusi;
                if (head.prossimo >= head.pacchetti.size()) corsiaVideo.pop_front();
            }
        }
        for (auto& datagram : datagrammi)
            if (!datagram.empty()) ioSpesi.push_back(std::move(datagram));
        datagrammi.clear();
    }

    void svuota() {
        giro();
        conta();
        RiservaDatagrammi::condivisa().restituisci(ioSpesi);
    }

    // One turn: batches until the budget is spent, each settled under the
    // lock that takes the next.
    void giro() {
        if (ioFD < 0) {
            std::lock_guard guard(laneLock);
            svuotamentoProgrammato = false;
            return;
        }
        for (std::size_t budget = budgetPerGiro; budget > 0;) {
            {
                std::lock_guard guard(laneLock);
                chiudiLotto();
                if (!accetta || generazione != ioGenerazione || !prendiLotto(budget)) {
                    svuotamentoProgrammato = false;
                    return;
                }
            }
            const auto provati = invia();
            if (!provati) {
                {
                    std::lock_guard guard(laneLock);
                    chiudiLotto();
                }
                ritenta();
                return;
            }
            budget -= std::min(budget, *provati);
        }
        {
            std::lock_guard guard(laneLock);
            chiudiLotto();
        }
        spalma();
    }

    // Sends the batch and handles what became of it: the datagrams tried, or
    // nothing when the socket's buffer is full and the drain has to wait.
    std::optional<std::size_t> invia() {
        const auto& datagrammi = ioLotto.datagrammi;
        // Stamped as they go to the kernel: over a loopback or veth the
        // receiver may read them before the send returns.
        if (ioLotto.corsia == Corsia::video)
            for (const auto& datagram : datagrammi)
                tracciaDatagramma(datagram, TracciaFotogrammi::Tappa::primoInviato,
                                  TracciaFotogrammi::Tappa::ultimoInviato);
        const auto esito = invio(ioFD, datagrammi, ioDestAddr);
        const std::size_t inviati = std::min(esito.inviati, datagrammi.size());
        ioLotto.chiusi = inviati;
        if (inviati > 0) ioAttesaCorrente = attesaMinima;
        ioInviatiNelGiro += static_cast<std::int64_t>(inviati);
        for (std::size_t i = 0; i < inviati; ++i) ioByteNelGiro += static_cast<std::int64_t>(datagrammi[i].size());
        if (inviati == datagrammi.size() || esito.errore == 0) return std::max<std::size_t>(inviati, 1);

        const int number = esito.errore;
        if (number == EAGAIN || number == EWOULDBLOCK || number == ENOBUFS) {
            {
                std::lock_guard guard(statsLock);
                ++attesePerCongestione;
                ++sessioneAttese;
            }
            RiepilogoSessione::condiviso().registraAvviso(ErrorCode::avvisoReteSatura);
            return std::nullopt;
        }
        if (number != EINTR) {
            // Given up: a video datagram's frame moves on, a control datagram is lost.
            ++ioLotto.chiusi;
            if (erroreDiRotta(number)) rottaPerduta(number);
            else altroErrore(number);
        }
        return inviati + 1;
    }

    void rottaPerduta(int number) {
        std::uint64_t n;
        {
            std::lock_guard guard(statsLock);
            n = ++erroriDiRotta;
        }
        const std::string code(ErrorCode(ErrorCode::avvisoPercorsoAssente).code());
        if (n == 60)
            RiepilogoSessione::condiviso().registraAvviso(ErrorCode::avvisoPercorsoAssente, testoErrore(number));
        else if (n % 200 == 1)
            logSender("⚠️ [" + code + "] Percorso di rete non disponibile (errno=" + std::to_string(number) + ", " +
                testoErrore(number) + ") — pacchetti non recapitabili");
        owner.onRouteUnreachable(n);
    }

    void altroErrore(int number) {
        std::int64_t n;
        {
            std::lock_guard guard(statsLock);
            n = ++totalErrors;
            ++sessioneErrori;
        }
        ++errorsInWindow;
        if (n % 100 == 1)
            logSender("⚠️ Invio non riuscito #" + std::to_string(n) + " (errno=" + std::to_string(number) + ", " +
                testoErrore(number) + ")");
    }

    void ritenta() {
        if (ioRitentoProgrammato) return;
        ioRitentoProgrammato = true;
        const auto wait = ioAttesaCorrente;
        ioAttesaCorrente = std::min<Clock::Duration>(2 * wait, attesaMassima);
        ioQueue.asyncAfter(wait, [impl = shared_from_this(), g = ioGenerazione] {
            if (g != impl->ioGenerazione) return;
            impl->ioRitentoProgrammato = false;
            if (impl->ioFD >= 0) impl->svuota();
        });
    }

    // The end of a full turn: a keyframe at the head, with nothing else
    // waiting and a short backlog, is spread out by a pause; otherwise the
    // next turn is queued at once, behind whatever else waits on the queue.
    void spalma() {
        const std::int64_t pausa = pausaMicrosecondi();
        bool pausaApplicata = false;
        if (pausa > 0) {
            std::lock_guard guard(laneLock);
            if (corsiaBattito.empty() && corsiaCursore.empty() && !corsiaVideo.empty() &&
                corsiaVideo.front().isKeyframe) {
                if (corsiaVideo.size() > arretratoMassimo()) {
                    ++spalmaturaInterrotta;
                } else {
                    ++giriSpalmati;
                    pausaApplicata = true;
                }
            }
        }
        if (!pausaApplicata) {
            programmaSvuotamento(ioGenerazione);
            return;
        }
        ioQueue.asyncAfter(std::chrono::microseconds(pausa), [impl = shared_from_this(), g = ioGenerazione] {
            if (g == impl->ioGenerazione && impl->ioFD >= 0) impl->svuota();
        });
    }

    // The turn's datagrams into the totals, and the rates' line when due.
    void conta() {
        const auto n = std::exchange(ioInviatiNelGiro, 0);
        const auto b = std::exchange(ioByteNelGiro, 0);
        if (n == 0) return;
        {
            std::lock_guard guard(statsLock);
            totalSent += n;
            totalBytes += b;
            sessioneSent += n;
            sessioneBytes += b;
        }
        sentInWindow += n;
        bytesInWindow += b;
        const auto now = clock.now();
        if (now - lastStatLog < ritmoLog) return;

        const double elapsed = std::chrono::duration<double>(now - lastStatLog).count();
        const double pps = static_cast<double>(sentInWindow) / elapsed;
        const double kbps = static_cast<double>(bytesInWindow) * 8 / elapsed / 1000;
        RiepilogoSessione::condiviso().registraBanda(kbps);
        std::uint64_t attese, scartati, rotte;
        std::int64_t sent, bytes;
        {
            std::lock_guard guard(statsLock);
            lastPps = pps;
            lastKbps = kbps;
            attese = attesePerCongestione - std::exchange(attesePrec, attesePerCongestione);
            scartati = pacchettiScartati - std::exchange(scartatiPrec, pacchettiScartati);
            rotte = erroriDiRotta - std::exchange(rottePrec, erroriDiRotta);
            sent = totalSent;
            bytes = totalBytes;
        }
        std::size_t inCoda;
        {
            std::lock_guard guard(laneLock);
            inCoda = videoInCoda();
        }
        ritmoLog = errorsInWindow > 0 || attese > 0 || scartati > 0 || rotte > 0 ? Clock::Duration(1s) : Clock::Duration(5s);

        char rates[128];
        std::snprintf(rates, sizeof rates, "📤 %.0f pkt/s sent · %.0f kbps", pps, kbps);
        std::string line = rates;
        line += " · totale=" + std::to_string(sent) + " packets, " + std::to_string(bytes / 1024) + " KB";
        if (errorsInWindow > 0) line += " · ⚠️ err=" + std::to_string(errorsInWindow);
        if (attese > 0) line += " · " + std::to_string(attese) + " attese per rete satura";
        if (scartati > 0) line += " · ⚠️ " + std::to_string(scartati) + " pacchetti scartati (coda troppo arretrata)";
        if (rotte > 0) line += " · ⚠️ " + std::to_string(rotte) + " non recapitabili";
        if (inCoda > 0) line += " · in coda=" + std::to_string(inCoda);
        logSender(line);
        sentInWindow = 0;
        bytesInWindow = 0;
        errorsInWindow = 0;
        lastStatLog = now;
    }

    // On ioQueue. The read source owns the descriptor: cancelling it closes it.
    void chiudiSocket() {
        const int fd = std::exchange(ioFD, -1);
        ioGenerazione = 0;
        if (ioReadSource) {
            ioReadSource.reset();
        } else if (fd >= 0) {
            ::close(fd);
        }
    }

    void leggiRiscontri(std::uint64_t g) {
        if (g != ioGenerazione || ioFD < 0) return;
        std::uint8_t buffer[64];
        for (int letti = 0; letti < letturePerRisveglio;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(ioFD, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0) {
                const int number = errno;
                if (number == EINTR) continue;
                if (number == EAGAIN || number == EWOULDBLOCK) return;
                logSender("⚠️ Lettura ACK non riuscita: errno=" + std::to_string(number) + " (" + testoErrore(number) + ")");
                return;
            }
            ++letti;
            if (from.sin_family != AF_INET || !ioMittentiAmmessi.contains(from.sin_addr.s_addr)) {
                rifiuta(from);
                continue;
            }
            if (static_cast<std::size_t>(got) < OrvantoConstants::headerSize) continue;
            const auto header = PacketHeader::fromData(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
            if (!header) continue;
            if (header->isAck()) riscontro(header->lossPercent());
            if (header->wantsKeyframe()) richiestaDelRicevitore();
        }
    }

    // Only the receiver being called may confirm the stream or ask for
    // keyframes: anything else could steer the sender.
    void rifiuta(const sockaddr_in& from) {
        {
            std::lock_guard guard(lastAckLock);
            ++provenienzeRifiutate;
        }
        if (ioProvenienzaDiversaSegnalata) return;
        ioProvenienzaDiversaSegnalata = true;
        const std::string source = from.sin_family == AF_INET ? dotted(from.sin_addr) : "?";
        logSender("⚠️ ACK ricevuto da " + source + ", diverso dagli indirizzi del ricevitore che stiamo chiamando — scartato");
    }

    void riscontro(float loss) {
        std::int64_t n;
        {
            std::lock_guard guard(lastAckLock);
            lastAckReceivedAt = clock.now();
            n = ++totalAcksReceived;
            lastReceiverLossPercent = loss;
        }
        if (n == 1)
            if (auto prima = owner.onPrimaConferma.get()) mainQueue.async(std::move(prima));
        if (n == 1 || n % 50 == 1) {
            char text[128];
            std::snprintf(text, sizeof text, "📥 ACK #%lld ricevuto dal Receiver (loss=%.1f%%)", static_cast<long long>(n),
                          static_cast<double>(loss));
            logSender(text);
        }
    }

    void richiestaDelRicevitore() {
        std::int64_t k;
        {
            std::lock_guard guard(laneLock);
            if (std::any_of(corsiaVideo.begin(), corsiaVideo.end(), [](const auto& e) { return e.isKeyframe; })) return;
            k = ++keyframeChiestiDalRicevitore;
        }
        richiediKeyframe();
        if (k == 1 || k % 10 == 0) logSender("🔑 il Mac-monitor ha chiesto un keyframe (n. " + std::to_string(k) + ")");
    }
};

UDPSender::EsitoInvio UDPSender::invioDiSistema(int fd, std::span<const Datagram> datagrammi,
                                                const sockaddr_in& destination) {
    std::array<iovec, budgetPerGiro> parti;
    std::array<mmsghdr, budgetPerGiro> messaggi{};
    const std::size_t n = std::min(datagrammi.size(), parti.size());
    for (std::size_t i = 0; i < n; ++i) {
        parti[i] = {const_cast<std::uint8_t*>(datagrammi[i].data()), datagrammi[i].size()};
        auto& header = messaggi[i].msg_hdr;
        header.msg_name = const_cast<sockaddr_in*>(&destination);
        header.msg_namelen = sizeof destination;
        header.msg_iov = &parti[i];
        header.msg_iovlen = 1;
    }
    // The kernel reports an error only when the first datagram meets it; past
    // the first it stops short, and the next call meets it again.
    const int sent = ::sendmmsg(fd, messaggi.data(), static_cast<unsigned>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) return {0, errno};
    // A short datagram, which UDP does not make, is taken as failed: those
    // after it go again.
    for (std::size_t i = 0; i < static_cast<std::size_t>(sent); ++i)
        if (messaggi[i].msg_len != datagrammi[i].size()) return {i, EIO};
    return {static_cast<std::size_t>(sent), 0};
}

std::shared_ptr<UDPSender> UDPSender::create() { return create(Ambiente{}); }

std::shared_ptr<UDPSender> UDPSender::create(Ambiente ambiente) {
    return std::shared_ptr<UDPSender>(new UDPSender(std::move(ambiente)));
}

UDPSender::UDPSender(Ambiente ambiente)
    : ioQueue_(std::make_unique<DispatchQueue>("orvanto.send.io", ambiente.clock ? *ambiente.clock : Clock::steady())) {
    impl_ = std::make_shared<Impl>(*this, std::move(ambiente), *ioQueue_);
}

UDPSender::~UDPSender() {
    // The socket closes on its queue, as the queue's last work: the queue
    // runs what it holds and ends before the state it works on can go.
    ioQueue_->async([impl = impl_] { impl->chiudiSocket(); });
    ioQueue_.reset();
}

void UDPSender::impostaIndirizziAnnunciati(std::vector<std::string> indirizzi) {
    std::lock_guard guard(impl_->laneLock);
    impl_->indirizziAnnunciati = std::move(indirizzi);
}

void UDPSender::open(const std::string& source, const std::string& destination, std::uint16_t port) {
    Impl& s = *impl_;
    SocketInApertura socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)};
    if (socket.fd < 0) throw UDPSenderError::socketCreateFailed(errno);

    // Linux caps SO_SNDBUF at net.core.wmem_max (416 KiB as granted by
    // default), below one keyframe: a process allowed to (CAP_NET_ADMIN)
    // passes the cap, so that a keyframe leaves without waiting on the buffer.
    int chiesto = 4 * 1024 * 1024;
    bool concesso = ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUFFORCE, &chiesto, sizeof chiesto) == 0;
    for (int size : {4 * 1024 * 1024, 2 * 1024 * 1024, 1024 * 1024}) {
        if (concesso) break;
        chiesto = size;
        concesso = ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
    }
    if (!concesso) throw UDPSenderError::socketOptionFailed("SO_SNDBUF", errno);
    // Linux doubles the request and caps it at its maximum without a word:
    // only the size read back tells what the bursts of keyframes really get.
    int letto = 0;
    socklen_t length = sizeof letto;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &letto, &length) == 0)
        logSender("SO_SNDBUF requested=" + std::to_string(chiesto) + ", actual=" + std::to_string(letto) + " (" +
            std::to_string(letto / 1024) + " KB)");

    const int on = 1;
    ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    const int flags = ::fcntl(socket.fd, F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd, F_SETFL, flags | O_NONBLOCK) != 0)
        throw UDPSenderError::socketOptionFailed("O_NONBLOCK", errno);

    std::string sorgente = source;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1) throw UDPSenderError::bindFailed(EINVAL, source);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (errno != EADDRNOTAVAIL) throw UDPSenderError::bindFailed(errno, source);
        logSender("⚠️  bind() a " + source + " fallito (EADDRNOTAVAIL=" + std::to_string(EADDRNOTAVAIL) +
            ") — fallback a 0.0.0.0 (any)");
        sorgente = "0.0.0.0";
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw UDPSenderError::bindFailed(errno, sorgente);
    }

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    if (::inet_pton(AF_INET, destination.c_str(), &remote.sin_addr) != 1)
        throw UDPSenderError::bindFailed(EINVAL, destination);

    if (local.sin_addr.s_addr == htonl(INADDR_ANY)) {
        // Unbound, the stream leaves by whatever link routing picks: never by
        // a Wi-Fi link that Lockdown or the user has ruled out.
        const auto via = sorgenteVerso(remote);
        const auto nome = via ? interfacciaDi(s.interfacce, *via) : std::nullopt;
        if (nome && s.interfacce.kind(*nome) == InterfaceInfo::Kind::wifi && !NetworkPreferences::current().allowWiFi) {
            logSender("⛔ " + destination + " si raggiunge solo via Wi-Fi (" + *nome +
                "), che non è consentito — niente invio da 0.0.0.0");
            throw UDPSenderError::bindFailed(EACCES, sorgente);
        }
    } else {
        // Linux routes by table even from a bound address: the interface
        // binding keeps the stream on the link of the chosen path.
        const auto nome = interfacciaDi(s.interfacce, sorgente);
        if (!nome) throw UDPSenderError::socketOptionFailed("SO_BINDTODEVICE", ENODEV);
        if (::setsockopt(socket.fd, SOL_SOCKET, SO_BINDTODEVICE, nome->c_str(), static_cast<socklen_t>(nome->size())) != 0)
            throw UDPSenderError::socketOptionFailed("SO_BINDTODEVICE", errno);
    }

    // Nothing of the sender changes until the new socket is watched: a
    // failure before that leaves the sender as it was, one after it cannot
    // happen. The watch is made on the send queue, where the lanes' and the
    // socket's state change together.
    std::uint64_t g = 0;
    int fd = -1;
    std::optional<int> errore;
    s.ioQueue.sync([&] {
        std::set<in_addr_t> ammessi{remote.sin_addr.s_addr};
        std::optional<ReadSource> lettore;
        {
            std::lock_guard guard(s.laneLock);
            g = s.generazione + 1;
            fd = socket.release();
            try {
                // Takes the descriptor, and closes it when it throws.
                // Weakly: the reader belongs to the state it reads into.
                lettore.emplace(s.ioQueue, fd, [weak = std::weak_ptr<Impl>(impl_), g] {
                    if (auto impl = weak.lock()) impl->leggiRiscontri(g);
                });
            } catch (const std::system_error& e) {
                errore = e.code().value();
                return;
            }
            s.generazione = g;
            s.corsiaBattito.clear();
            s.corsiaCursore.clear();
            s.corsiaVideo.clear();
            // The drain queued at the end of the open is the one drain in flight.
            s.svuotamentoProgrammato = true;
            s.accetta = true;
            for (const auto& indirizzo : std::exchange(s.indirizziAnnunciati, {})) {
                in_addr parsed{};
                if (::inet_pton(AF_INET, indirizzo.c_str(), &parsed) == 1) ammessi.insert(parsed.s_addr);
            }
        }
        {
            std::lock_guard guard(s.lastAckLock);
            s.lastAckReceivedAt.reset();
            s.totalAcksReceived = 0;
            s.lastReceiverLossPercent = 0;
        }
        {
            std::lock_guard guard(s.statsLock);
            s.sessioneSent = 0;
            s.sessioneBytes = 0;
            s.sessioneAttese = 0;
            s.sessioneScartati = 0;
            s.sessioneFotogrammi = 0;
            s.sessioneErrori = 0;
        }
        s.chiudiSocket();
        s.ioFD = fd;
        s.ioGenerazione = g;
        s.ioDestAddr = remote;
        s.ioMittentiAmmessi = std::move(ammessi);
        s.ioAttesaCorrente = attesaMinima;
        s.ioRitentoProgrammato = false;
        s.ioProvenienzaDiversaSegnalata = false;
        s.lastStatLog = s.clock.now();
        s.ioReadSource = std::move(lettore);
    });
    if (errore) throw UDPSenderError::socketCreateFailed(*errore);
    s.programmaSvuotamento(g);

    const std::int64_t pausa = pausaMicrosecondi();
    logSender("✅ Socket UDP pronto (non bloccante) · src=" + sorgente + " → dst=" + destination + ":" + std::to_string(port) +
        " · SO_SNDBUF=" + std::to_string(letto / 1024) + " KB · gen=" + std::to_string(g) +
        " · spalmatura keyframe: " + (pausa == 0 ? std::string("spenta") : std::to_string(pausa) + " µs fra i giri"));
}

void UDPSender::sendHeartbeat(Datagram datagram) { impl_->accodaControllo(Impl::Corsia::battito, std::move(datagram)); }

void UDPSender::sendCursor(Datagram datagram) { impl_->accodaControllo(Impl::Corsia::cursore, std::move(datagram)); }

void UDPSender::enqueueVideoPacket(Datagram datagram, std::uint32_t frameID, bool isKeyframe) {
    impl_->accodaVideo(std::move(datagram), frameID, isKeyframe);
}

void UDPSender::requestKeyframe() { impl_->richiediKeyframe(); }

void UDPSender::stop() {
    Impl& s = *impl_;
    std::size_t inCoda;
    std::int64_t chiesti, spalmati, interrotti;
    {
        std::lock_guard guard(s.laneLock);
        s.accetta = false;
        inCoda = s.videoInCoda();
        chiesti = std::exchange(s.keyframeChiestiDalRicevitore, 0);
        spalmati = std::exchange(s.giriSpalmati, 0);
        interrotti = std::exchange(s.spalmaturaInterrotta, 0);
        s.corsiaBattito.clear();
        s.corsiaCursore.clear();
        s.corsiaVideo.clear();
        s.svuotamentoProgrammato = false;
        ++s.generazione;
    }
    // Waits for a running drain to finish its batch.
    s.ioQueue.sync([&] { s.chiudiSocket(); });

    const std::int64_t conferme = totalAcksReceived();
    std::int64_t sent, bytes, errors, sessioneSent, sessioneBytes, sessioneErrori;
    std::uint64_t attese, scartati, sessioneAttese, sessioneScartati, sessioneFotogrammi;
    {
        std::lock_guard guard(s.statsLock);
        sent = s.totalSent;
        bytes = s.totalBytes;
        errors = s.totalErrors;
        attese = s.attesePerCongestione;
        scartati = s.pacchettiScartati;
        sessioneSent = s.sessioneSent;
        sessioneBytes = s.sessioneBytes;
        sessioneErrori = s.sessioneErrori;
        sessioneAttese = s.sessioneAttese;
        sessioneScartati = s.sessioneScartati;
        sessioneFotogrammi = s.sessioneFotogrammi;
    }
    RiepilogoSessione::condiviso().registraTraffico(sent, bytes, attese, scartati, errors);
    std::string line = "Socket chiuso · QUESTA CONNESSIONE: " + std::to_string(sessioneSent) + " pacchetti, " +
                       std::to_string(sessioneBytes / 1024) + " KB, " + std::to_string(sessioneErrori) + " errori, " +
                       std::to_string(conferme) + " conferme · attese=" + std::to_string(sessioneAttese) +
                       " · scartati=" + std::to_string(sessioneScartati) + " pacchetti in " +
                       std::to_string(sessioneFotogrammi) + " fotogrammi";
    if (inCoda > 0) line += " · " + std::to_string(inCoda) + " ancora in coda";
    logSender(line);
    if (spalmati > 0 || interrotti > 0) {
        const auto quota = std::llround(100.0 * static_cast<double>(spalmati) / static_cast<double>(spalmati + interrotti));
        logSender("🫗 spalmatura: " + std::to_string(spalmati) + " giri rallentati, " + std::to_string(interrotti) +
            " a piena velocità perché l'arretrato era cresciuto (" + std::to_string(quota) + "% rallentati)");
    }
    if (chiesti > 0) logSender("🔑 keyframe chiesti dal Mac-monitor in questa connessione: " + std::to_string(chiesti));
}

double UDPSender::lastPpsSnapshot() const {
    std::lock_guard guard(impl_->statsLock);
    return impl_->lastPps;
}

double UDPSender::lastKbpsSnapshot() const {
    std::lock_guard guard(impl_->statsLock);
    return impl_->lastKbps;
}

std::optional<Clock::TimePoint> UDPSender::lastAckReceivedAt() const {
    std::lock_guard guard(impl_->lastAckLock);
    return impl_->lastAckReceivedAt;
}

std::int64_t UDPSender::totalAcksReceived() const {
    std::lock_guard guard(impl_->lastAckLock);
    return impl_->totalAcksReceived;
}

float UDPSender::lastReceiverLossPercent() const {
    std::lock_guard guard(impl_->lastAckLock);
    return impl_->lastReceiverLossPercent;
}

std::uint64_t UDPSender::provenienzeRifiutate() const {
    std::lock_guard guard(impl_->lastAckLock);
    return impl_->provenienzeRifiutate;
}

} // namespace orvanto
