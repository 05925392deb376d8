#include "receiver/pipeline/UDPReceiver.hpp"

#include "foundation/stream/PacketHeader.hpp"
#include "foundation/stream/TracciaDatagramma.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"
#include "receiver/pipeline/NotiziaStatistica.hpp"
#include "receiver/pipeline/PortaCondivisa.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

// Datagrams read by one recvmmsg call.
constexpr int lotto = 32;
constexpr std::array<int, 5> scalaBuffer{8 * 1024 * 1024, 6 * 1024 * 1024, 4 * 1024 * 1024, 2 * 1024 * 1024,
                                         1024 * 1024};
// Below this a keyframe burst overflows the buffer.
constexpr int bufferSufficiente = 4 * 1024 * 1024;
constexpr auto silenzioPerSubentro = 1500ms;

void logReceiver(const std::string& message) { Log::line("UDPReceiver", message); }

std::string testoErrore(int number) {
    char buffer[256];
    return ::strerror_r(number, buffer, sizeof buffer);
}

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address, text, sizeof text) ? text : "?";
}

std::string dotted(in_addr_t ip, std::uint16_t port) {
    return dotted(in_addr{ip}) + ":" + std::to_string(ntohs(port));
}

int setsockoptDiSistema(int fd, int level, int name, const void* value, socklen_t length) {
    return ::setsockopt(fd, level, name, value, length);
}

// Closes the socket of a failed start on every way out.
struct SocketInApertura {
    int fd;
    ~SocketInApertura() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

} // namespace

struct UDPReceiver::Impl {
    struct Mittente {
        in_addr_t ip;
        std::uint16_t porta;   // network order
        in_addr chiamato;      // the own address it sent to
    };

    // One recvmmsg batch: a 16384-byte buffer, a source address and room for
    // the arrival's interface and address per datagram.
    struct Lotto {
        std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(lotto * recvBufferSize);
        std::array<mmsghdr, lotto> messaggi{};
        std::array<iovec, lotto> iov{};
        std::array<sockaddr_in, lotto> sorgenti{};
        struct alignas(cmsghdr) Controllo {
            std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> bytes;
        };
        std::array<Controllo, lotto> controllo{};

        void prepara(int quanti) {
            for (int i = 0; i < quanti; ++i) {
                iov[i] = {buffer.data() + static_cast<std::size_t>(i) * recvBufferSize, recvBufferSize};
                msghdr& m = messaggi[i].msg_hdr;
                m = {};
                m.msg_name = &sorgenti[i];
                m.msg_namelen = sizeof sorgenti[i];
                m.msg_iov = &iov[i];
                m.msg_iovlen = 1;
                m.msg_control = controllo[i].bytes.data();
                m.msg_controllen = controllo[i].bytes.size();
                messaggi[i].msg_len = 0;
            }
        }
    };

    explicit Impl(Ambiente ambiente)
        : clock(ambiente.clock ? *ambiente.clock : Clock::steady()),
          mainQueue(ambiente.mainQueue ? *ambiente.mainQueue : MainQueue::shared()),
          machine(std::move(ambiente.machine)),
          setOption(ambiente.setOption ? std::move(ambiente.setOption) : SetOption(setsockoptDiSistema)),
          condivisa({&mainQueue, machine, [](const std::string& riga) { logReceiver(riga); }}),
          window(clock),
          lastStatLog(clock.now()),
          receiveQueue("orvanto.recv", clock) {}

    Clock& clock;
    WorkQueue& mainQueue;
    const ReceiverMachine machine;
    const SetOption setOption;

    std::atomic<int> socketFD{-1};
    std::atomic<bool> isRunning{false};
    std::atomic<std::uint16_t> porta{0};
    PacketHandler packetHandler;

    std::atomic<std::int64_t> totalReceived{0};
    std::atomic<std::int64_t> totalBytes{0};
    std::atomic<std::uint64_t> stranieri{0};

    // The sender lock and the latest datagram of the locked sender.
    mutable std::mutex lastSenderAddrLock;
    std::optional<Mittente> mittente;
    std::optional<Clock::TimePoint> lastReceivedAt;
    bool rifiutoSegnalato = false;
    // The session's peer; INADDR_NONE, which no sender has, when its text
    // was no IPv4 address.
    std::optional<in_addr_t> sorgenteDiSessione;

    // The port beside the Wi-Fi sink, and the arrivals it lets through.
    PortaCondivisa condivisa;

    mutable std::mutex lossLock;
    LossWindow window;

    // Only on the receive queue.
    Lotto lettura;
    Clock::TimePoint lastStatLog;
    std::int64_t receivedInWindow = 0;
    std::int64_t bytesInWindow = 0;
    NotiziaStatistica statisticheScritte;

    // Only on the main queue.
    std::optional<ReadSource> readSource;

    // Declared last, so that it is taken down first.
    DispatchQueue receiveQueue;

    // The sender lock: true when the datagram may go on.
    bool ammesso(const std::optional<PacketHeader>& header, const sockaddr_in& da, in_addr chiamato,
                 Clock::TimePoint now) {
        const bool aggancia = header && !header->isAck() && !header->wantsKeyframe();
        std::string riga;
        bool passa = true;
        {
            std::lock_guard guard(lastSenderAddrLock);
            if (sorgenteDiSessione && da.sin_addr.s_addr != *sorgenteDiSessione) {
                passa = false;
                if (!std::exchange(rifiutoSegnalato, true))
                    riga = "⚠️ Datagrammi da " + dotted(da.sin_addr.s_addr, da.sin_port) +
                           " scartati: il Receiver riceve solo dal Mac della sessione, " +
                           dotted(in_addr{*sorgenteDiSessione});
            } else if (mittente && (mittente->ip != da.sin_addr.s_addr || mittente->porta != da.sin_port)) {
                if (aggancia && lastReceivedAt && now - *lastReceivedAt >= silenzioPerSubentro) {
                    riga = "🔀 " + dotted(da.sin_addr.s_addr, da.sin_port) + " prende il posto di " +
                           dotted(mittente->ip, mittente->porta) + ", in silenzio da 1.5 s";
                    mittente.reset();
                } else {
                    passa = false;
                    if (!std::exchange(rifiutoSegnalato, true))
                        riga = "⚠️ Datagrammi da " + dotted(da.sin_addr.s_addr, da.sin_port) +
                               " scartati: il Receiver riceve già da " + dotted(mittente->ip, mittente->porta);
                }
            }
            if (passa && aggancia) {
                mittente = Mittente{da.sin_addr.s_addr, da.sin_port, chiamato};
                lastReceivedAt = now;
            }
        }
        if (!riga.empty()) logReceiver(riga);
        if (!passa) ++stranieri;
        return passa;
    }

    // `now`: when the batch it came in was read.
    void consegna(const mmsghdr& messaggio, std::uint8_t* dati, Clock::TimePoint now) {
        const std::size_t lunghezza = messaggio.msg_len;
        if (lunghezza == 0) return;
        const std::span<const std::uint8_t> datagramma(dati, std::min(lunghezza, recvBufferSize));
        const msghdr& m = messaggio.msg_hdr;
        const auto arrivo = PortaCondivisa::arrivo(m);
        if (condivisa.respinto(arrivo)) return;

        const auto header = PacketHeader::fromData(datagramma);
        const auto* da = static_cast<const sockaddr_in*>(m.msg_name);
        if (m.msg_namelen < sizeof(sockaddr_in) || da->sin_family != AF_INET) return;
        if (!ammesso(header, *da, in_addr{arrivo ? arrivo->chiamato : 0}, now)) return;
        tracciaDatagramma(datagramma, TracciaFotogrammi::Tappa::primoRicevuto,
                          TracciaFotogrammi::Tappa::ultimoRicevuto);

        ++totalReceived;
        totalBytes += static_cast<std::int64_t>(datagramma.size());
        ++receivedInWindow;
        bytesInWindow += static_cast<std::int64_t>(datagramma.size());
        if (header && !header->isAck() && !header->wantsKeyframe()) {
            std::optional<LossWindow::Restart> ripartita;
            {
                std::lock_guard guard(lossLock);
                ripartita = window.noteVideoPacket(*header, now);
            }
            if (ripartita)
                logReceiver("ℹ️ Numerazione dei fotogrammi ripartita da " + std::to_string(ripartita->frameID) + " (era a " +
                    std::to_string(ripartita->previousMax) + ") — azzero la finestra della perdita");
        }
        statistiche(now);
        if (packetHandler) packetHandler(datagramma);
    }

    void statistiche(Clock::TimePoint now) {
        const auto trascorso = now - lastStatLog;
        if (trascorso < 1s) return;
        const double secondi = std::chrono::duration<double>(trascorso).count();
        const double pacchetti = static_cast<double>(receivedInWindow) / secondi;
        const double kbps = static_cast<double>(bytesInWindow) * 8 / secondi / 1000;
        if (statisticheScritte.nuova({pacchetti, kbps})) {
            char riga[160];
            std::snprintf(riga, sizeof riga, "📥 %.0f pkt/s · %.0f kbps · totale=%lld packets, %lld KB", pacchetti, kbps,
                          static_cast<long long>(totalReceived.load()), static_cast<long long>(totalBytes.load() / 1024));
            logReceiver(riga);
        }
        receivedInWindow = 0;
        bytesInWindow = 0;
        lastStatLog = now;
    }

    void readAvailable() {
        if (!isRunning) return;
        for (int letti = 0; letti < maxDatagramsPerEvent;) {
            const int fd = socketFD;
            if (fd < 0) return;
            const int quanti = std::min(lotto, maxDatagramsPerEvent - letti);
            lettura.prepara(quanti);
            const int n = ::recvmmsg(fd, lettura.messaggi.data(), static_cast<unsigned>(quanti), MSG_DONTWAIT, nullptr);
            if (n < 0) {
                const int numero = errno;
                if (numero == EINTR) continue;
                if (numero != EAGAIN && numero != EWOULDBLOCK && isRunning)
                    logReceiver("⚠️ recvfrom error: errno=" + std::to_string(numero) + " (" + testoErrore(numero) + ")");
                return;
            }
            // One clock read for the batch: the datagrams came in together.
            const auto now = clock.now();
            for (int i = 0; i < n; ++i) {
                consegna(lettura.messaggi[i], lettura.buffer.data() + static_cast<std::size_t>(i) * recvBufferSize, now);
                if (!isRunning) return;
            }
            letti += n;
            if (n < quanti) return;
        }
    }

    void dimenticaMittente() {
        std::lock_guard guard(lastSenderAddrLock);
        mittente.reset();
        rifiutoSegnalato = false;
    }
};

std::shared_ptr<UDPReceiver> UDPReceiver::create() { return create(Ambiente{}); }

std::shared_ptr<UDPReceiver> UDPReceiver::create(Ambiente ambiente) {
    return std::shared_ptr<UDPReceiver>(new UDPReceiver(std::move(ambiente)));
}

UDPReceiver::UDPReceiver(Ambiente ambiente) : impl_(std::make_unique<Impl>(std::move(ambiente))) {}

UDPReceiver::~UDPReceiver() { stop(); }

void UDPReceiver::start(const std::string& address, std::uint16_t port, PacketHandler handler) {
    Impl& s = *impl_;
    if (s.isRunning || s.readSource) throw std::logic_error("UDPReceiver::start: already started");
    s.packetHandler = std::move(handler);

    SocketInApertura socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP)};
    if (socket.fd < 0) throw UDPReceiverError::socketCreateFailed(errno);

    // Past the system's cap where we may; else the largest size it takes,
    // which Linux silently caps at net.core.rmem_max.
    int chiesto = scalaBuffer.front();
    bool accettato = s.setOption(socket.fd, SOL_SOCKET, SO_RCVBUFFORCE, &chiesto, sizeof chiesto) == 0;
    for (std::size_t i = 0; !accettato && i < scalaBuffer.size(); ++i) {
        chiesto = scalaBuffer[i];
        accettato = s.setOption(socket.fd, SOL_SOCKET, SO_RCVBUF, &chiesto, sizeof chiesto) == 0;
    }
    if (!accettato) throw UDPReceiverError::socketOptionFailed("SO_RCVBUF", errno);
    int concesso = 0;
    socklen_t lunghezza = sizeof concesso;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_RCVBUF, &concesso, &lunghezza) == 0) {
        logReceiver("SO_RCVBUF requested=" + std::to_string(chiesto) + ", actual=" + std::to_string(concesso) + " (" +
            std::to_string(concesso / 1024) + " KB)");
        if (concesso < bufferSufficiente)
            logReceiver("ℹ️ Il sistema concede " + std::to_string(concesso / 1024) +
                " KB di buffer di ricezione: i keyframe possono perdere pacchetti. Alza il limite "
                "net.core.rmem_max (sysctl -w net.core.rmem_max=8388608)");
    }

    // The arrival's interface (Wi-Fi check) and the address the sender called (replies).
    const int on = 1;
    if (s.setOption(socket.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        throw UDPReceiverError::socketOptionFailed("IP_PKTINFO", errno);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (address.find('\0') != std::string::npos || ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw UDPReceiverError::bindFailed(EINVAL, address, port);
    if (const int errore = PortaCondivisa::legaTitolare(socket.fd, local))
        throw UDPReceiverError::bindFailed(errore, address, port);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    const std::uint16_t porta =
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0 ? ntohs(bound.sin_port) : port;

    s.dimenticaMittente();
    s.statisticheScritte.azzera();
    s.condivisa.avvia();
    s.porta = porta;
    const int fd = socket.release();
    s.socketFD = fd;
    s.isRunning = true;
    logReceiver("✅ Socket UDP in ascolto · " + address + ":" + std::to_string(porta) +
        " · SO_RCVBUF=" + std::to_string(concesso / 1024) + " KB");

    // The source is this receiver's own and is cancelled before it goes
    // (cancel waits out a running read), so the reader never outlives it; a
    // strong reference taken here could instead end the receiver on its own
    // queue.
    s.readSource.emplace(s.receiveQueue, fd, [impl = impl_.get()] { impl->readAvailable(); });
}

void UDPReceiver::stop() {
    Impl& s = *impl_;
    s.isRunning = false;
    s.condivisa.ferma();
    if (s.readSource) {
        logReceiver("Chiusura socket richiesta (totale ricevuti=" + std::to_string(s.totalReceived) + " packets, " +
            std::to_string(s.totalBytes / 1024) + " KB)");
        // Replies see no socket from here; the source closes it once a read
        // in progress has ended.
        s.socketFD = -1;
        s.readSource.reset();
        logReceiver("Socket chiuso (totale ricevuti=" + std::to_string(s.totalReceived) + " packets)");
    }
    s.dimenticaMittente();
}

void UDPReceiver::sendToSender(std::span<const std::uint8_t> bytes) {
    Impl& s = *impl_;
    const int fd = s.socketFD;
    if (fd < 0) return;
    std::optional<Impl::Mittente> verso;
    {
        std::lock_guard guard(s.lastSenderAddrLock);
        verso = s.mittente;
    }
    if (!verso) return;
    sockaddr_in destinazione{};
    destinazione.sin_family = AF_INET;
    destinazione.sin_port = verso->porta;
    destinazione.sin_addr.s_addr = verso->ip;
    iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr m{};
    m.msg_name = &destinazione;
    m.msg_namelen = sizeof destinazione;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    // From the address the sender called: its acknowledgement filter knows that one.
    alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> controllo{};
    if (verso->chiamato.s_addr != 0) {
        m.msg_control = controllo.data();
        m.msg_controllen = controllo.size();
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo da{};
        da.ipi_spec_dst = verso->chiamato;
        std::memcpy(CMSG_DATA(c), &da, sizeof da);
    }
    while (::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void UDPReceiver::releaseSender() { impl_->dimenticaMittente(); }

void UDPReceiver::impostaSorgenteDiSessione(std::optional<std::string> ip) {
    std::optional<in_addr_t> sorgente;
    if (ip) {
        in_addr indirizzo{INADDR_NONE};
        if (::inet_pton(AF_INET, ip->c_str(), &indirizzo) != 1) indirizzo.s_addr = INADDR_NONE;
        sorgente = indirizzo.s_addr;
    }
    std::lock_guard guard(impl_->lastSenderAddrLock);
    impl_->sorgenteDiSessione = sorgente;
    // A sender locked before belongs to no session, or to another one.
    impl_->mittente.reset();
    impl_->rifiutoSegnalato = false;
}

float UDPReceiver::lossPercent() {
    std::lock_guard guard(impl_->lossLock);
    return impl_->window.lossPercent();
}

bool UDPReceiver::isRunning() const { return impl_->isRunning; }

std::optional<Clock::TimePoint> UDPReceiver::lastReceivedAt() const {
    std::lock_guard guard(impl_->lastSenderAddrLock);
    return impl_->lastReceivedAt;
}

std::optional<std::string> UDPReceiver::sender() const {
    std::lock_guard guard(impl_->lastSenderAddrLock);
    if (!impl_->mittente) return std::nullopt;
    return dotted(in_addr{impl_->mittente->ip}) + ":" + std::to_string(ntohs(impl_->mittente->porta));
}

std::uint16_t UDPReceiver::port() const { return impl_->porta; }
std::int64_t UDPReceiver::totalReceived() const { return impl_->totalReceived; }
std::int64_t UDPReceiver::totalBytes() const { return impl_->totalBytes; }
std::uint64_t UDPReceiver::foreignDropped() const { return impl_->stranieri; }
std::uint64_t UDPReceiver::wifiDropped() const { return impl_->condivisa.respinti(); }

} // namespace orvanto
