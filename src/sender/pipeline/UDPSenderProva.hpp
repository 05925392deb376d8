#pragma once

// Test helpers for the UDP sender: a peer socket on loopback, a send seam
// that can answer with errors or hold the drain, and a bounded wait.

#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/Clock.hpp"
#include "sender/pipeline/UDPSender.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <span>
#include <thread>
#include <vector>

namespace orvanto::prova {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` of real time has passed.
inline bool aspetta(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

inline sockaddr_in indirizzo(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) throw std::invalid_argument(ip);
    return address;
}

// A UDP socket on a loopback address with a receive buffer large enough for
// a whole keyframe.
class PeerUDP {
public:
    struct Ricevuto {
        std::vector<std::uint8_t> bytes;
        sockaddr_in from{};
    };

    explicit PeerUDP(const std::string& ip = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) throw std::runtime_error("socket");
        const int size = 16 * 1024 * 1024;
        // Past the system's cap only with privileges; the plain request is the fallback.
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in address = indirizzo(ip, 0);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("bind " + ip);
        port_ = ntohs(address.sin_port);
    }
    ~PeerUDP() { ::close(fd_); }
    PeerUDP(const PeerUDP&) = delete;
    PeerUDP& operator=(const PeerUDP&) = delete;

    std::uint16_t porta() const { return port_; }

    std::optional<Ricevuto> ricevi(std::chrono::milliseconds limit = 5000ms) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        Ricevuto got;
        got.bytes.resize(65536);
        socklen_t length = sizeof got.from;
        const ssize_t n = ::recvfrom(fd_, got.bytes.data(), got.bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&got.from), &length);
        if (n < 0) return std::nullopt;
        got.bytes.resize(static_cast<std::size_t>(n));
        return got;
    }

    void invia(std::span<const std::uint8_t> bytes, const sockaddr_in& to) {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// The send seam, one datagram at a time as the kernel takes them. Scripted
// answers (error numbers, or `passa` for a datagram that goes out) go first;
// then, while `permessi` is set and spent, every datagram
// answers "would block" (the drain is held); otherwise the datagram counts as
// sent, and goes out for real when `reale` is set. A batch stops at the first
// datagram that does not go whole, or short of it, without an error, past
// the datagrams `perLotto` lets through.
class InvioDiProva {
public:
    struct Chiamata {
        Clock::TimePoint quando;
        std::vector<std::uint8_t> datagram;
        long esito;
    };

    static constexpr int passa = 0;

    explicit InvioDiProva(Clock& clock, bool reale = false) : clock_(clock), reale_(reale) {}

    UDPSender::Invio funzione() {
        return [this](int fd, std::span<const UDPSender::Datagram> datagrammi,
                      const sockaddr_in& to) -> UDPSender::EsitoInvio {
            std::lock_guard guard(mutex_);
            lotti_.push_back(datagrammi.size());
            const std::size_t n = std::min(datagrammi.size(), perLotto_.value_or(datagrammi.size()));
            for (std::size_t i = 0; i < n; ++i) {
                const long esito = uno(fd, datagrammi[i], to);
                if (esito < 0) return {i, static_cast<int>(-esito)};
                if (static_cast<std::size_t>(esito) != datagrammi[i].size()) return {i, EIO};
            }
            return {n, 0};
        };
    }

    void rispondi(std::initializer_list<int> errori, int volte = 1) {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < volte; ++i) risposte_.insert(risposte_.end(), errori);
    }
    // nullopt: no limit.
    void perLotto(std::optional<std::size_t> quanti) {
        std::lock_guard guard(mutex_);
        perLotto_ = quanti;
    }
    // The datagrams each batch offered, in order.
    std::vector<std::size_t> lotti() const {
        std::lock_guard guard(mutex_);
        return lotti_;
    }
    // nullopt: no limit.
    void permetti(std::optional<int> quanti) {
        std::lock_guard guard(mutex_);
        permessi_ = quanti;
    }
    std::vector<Chiamata> chiamate() const {
        std::lock_guard guard(mutex_);
        return chiamate_;
    }
    std::size_t quante() const {
        std::lock_guard guard(mutex_);
        return chiamate_.size();
    }
    // The datagrams that went out, in order.
    std::vector<std::vector<std::uint8_t>> inviati() const {
        std::lock_guard guard(mutex_);
        std::vector<std::vector<std::uint8_t>> sent;
        for (const auto& c : chiamate_)
            if (c.esito >= 0) sent.push_back(c.datagram);
        return sent;
    }

private:
    // One datagram: the bytes sent, or minus the error number.
    long uno(int fd, std::span<const std::uint8_t> datagram, const sockaddr_in& to) {
        long esito;
        int risposta = passa;
        if (!risposte_.empty()) {
            risposta = risposte_.front();
            risposte_.pop_front();
        }
        if (risposta != passa) {
            esito = -risposta;
        } else if (permessi_ && *permessi_ == 0) {
            esito = -EAGAIN;
        } else {
            if (permessi_) --*permessi_;
            esito = static_cast<long>(datagram.size());
            if (reale_) {
                const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
                esito = sent < 0 ? -errno : sent;
            }
        }
        chiamate_.push_back({clock_.now(), {datagram.begin(), datagram.end()}, esito});
        return esito;
    }

    Clock& clock_;
    const bool reale_;
    mutable std::mutex mutex_;
    std::deque<int> risposte_;
    std::optional<int> permessi_;
    std::optional<std::size_t> perLotto_;
    std::vector<std::size_t> lotti_;
    std::vector<Chiamata> chiamate_;
};

// One datagram of a frame, as the framer makes it.
inline std::vector<std::uint8_t> frammento(std::uint32_t frameID, std::uint16_t index, std::uint16_t total, bool key,
                                           std::size_t payload = 0) {
    const PacketHeader header(frameID, index, total, key, index + 1 == total, index == 0 && key);
    const auto wire = header.data();
    std::vector<std::uint8_t> datagram(wire.begin(), wire.end());
    datagram.resize(wire.size() + payload, static_cast<std::uint8_t>(index));
    return datagram;
}

} // namespace orvanto::prova
