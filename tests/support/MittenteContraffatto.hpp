#pragma once

// A host on one side's cable that plays the other side: it reads the UDP
// datagrams that reach a port over the cable (below the sockets, with the
// address and port each came from) and sends datagrams from any port of its
// side's address through a raw socket, as a host that spoofs a sender does.

#include "support/PresaNelLato.hpp"
#include "support/PresaPacchetti.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

struct DatagrammaSulCavo {
    in_addr_t da = 0;              // network order
    std::uint16_t portaDa = 0;     // host order
    std::vector<std::uint8_t> carico;
};

// What arrives for UDP port `porta` on interface `interfaccia` of the
// network of process `inside`, gathered on a thread of its own from its
// making to its end.
class AscoltoCavo {
public:
    AscoltoCavo(pid_t inside, const std::string& interfaccia, std::uint16_t porta) : porta_(porta) {
        inNetworkOf(inside, [&] { fd_ = presaPacchetti(interfaccia); });
        if (fd_ >= 0) thread_ = std::thread([this] { ascolta(); });
    }
    ~AscoltoCavo() {
        fine_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    AscoltoCavo(const AscoltoCavo&) = delete;
    AscoltoCavo& operator=(const AscoltoCavo&) = delete;

    bool pronto() const { return fd_ >= 0; }

    std::vector<DatagrammaSulCavo> presi() const {
        std::lock_guard guard(mutex_);
        return presi_;
    }

private:
    void ascolta() {
        std::vector<std::uint8_t> pacchetto(65'536);
        while (!fine_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            sockaddr_ll da{};
            socklen_t lunghezza = sizeof da;
            const ssize_t n =
                ::recvfrom(fd_, pacchetto.data(), pacchetto.size(), 0, reinterpret_cast<sockaddr*>(&da), &lunghezza);
            if (n <= 0 || da.sll_pkttype != PACKET_HOST) continue;
            if (auto preso = udp(std::span(pacchetto.data(), static_cast<std::size_t>(n)))) {
                std::lock_guard guard(mutex_);
                presi_.push_back(std::move(*preso));
            }
        }
    }

    std::optional<DatagrammaSulCavo> udp(std::span<const std::uint8_t> ip) const {
        if (ip.size() < sizeof(iphdr)) return std::nullopt;
        const auto* testa = reinterpret_cast<const iphdr*>(ip.data());
        const std::size_t lunghezzaTesta = testa->ihl * 4u;
        if (testa->version != 4 || testa->protocol != IPPROTO_UDP || (ntohs(testa->frag_off) & 0x3fff) != 0 ||
            ip.size() < lunghezzaTesta + sizeof(udphdr))
            return std::nullopt;
        const auto* u = reinterpret_cast<const udphdr*>(ip.data() + lunghezzaTesta);
        const std::size_t fine = lunghezzaTesta + ntohs(u->len);
        if (ntohs(u->dest) != porta_ || fine > ip.size() || ntohs(u->len) < sizeof(udphdr)) return std::nullopt;
        return DatagrammaSulCavo{testa->saddr, ntohs(u->source),
                                 {ip.begin() + static_cast<std::ptrdiff_t>(lunghezzaTesta + sizeof(udphdr)),
                                  ip.begin() + static_cast<std::ptrdiff_t>(fine)}};
    }

    const std::uint16_t porta_;
    int fd_ = -1;
    std::atomic<bool> fine_{false};
    mutable std::mutex mutex_;
    std::vector<DatagrammaSulCavo> presi_;
    std::thread thread_;
};

// Datagrams from the address of the side of process `inside`, with a UDP
// header of our own: any source port, the socket that owns it untouched.
class InvioContraffatto {
public:
    explicit InvioContraffatto(pid_t inside) : fd_(socketInNetworkOf(inside, AF_INET, SOCK_RAW, IPPROTO_UDP)) {}
    ~InvioContraffatto() {
        if (fd_ >= 0) ::close(fd_);
    }
    InvioContraffatto(const InvioContraffatto&) = delete;
    InvioContraffatto& operator=(const InvioContraffatto&) = delete;

    bool pronto() const { return fd_ >= 0; }

    // `a` in dotted form; no checksum, which IPv4 allows.
    bool invia(std::uint16_t portaDa, const std::string& a, std::uint16_t portaA, std::span<const std::uint8_t> carico) {
        std::vector<std::uint8_t> datagramma(sizeof(udphdr) + carico.size());
        udphdr testa{};
        testa.source = htons(portaDa);
        testa.dest = htons(portaA);
        testa.len = htons(static_cast<std::uint16_t>(datagramma.size()));
        std::memcpy(datagramma.data(), &testa, sizeof testa);
        std::memcpy(datagramma.data() + sizeof testa, carico.data(), carico.size());
        sockaddr_in dove{};
        dove.sin_family = AF_INET;
        if (::inet_pton(AF_INET, a.c_str(), &dove.sin_addr) != 1) return false;
        return ::sendto(fd_, datagramma.data(), datagramma.size(), 0, reinterpret_cast<const sockaddr*>(&dove),
                        sizeof dove) == static_cast<ssize_t>(datagramma.size());
    }

private:
    int fd_ = -1;
};

} // namespace orvanto
