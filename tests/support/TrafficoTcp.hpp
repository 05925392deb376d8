#pragma once

// The TCP payload bytes that one port sends over one interface of this
// process's network, caught below the sockets (AF_PACKET) on a thread of its
// own, as a network capture would: what really travels, sealed or not.

#include "support/PresaPacchetti.hpp"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace orvanto {

class TrafficoTcp {
public:
    // What leaves port `porta` over `interfaccia` from now on.
    TrafficoTcp(const std::string& interfaccia, std::uint16_t porta) : porta_(porta) {
        fd_ = presaPacchetti(interfaccia);
        if (fd_ >= 0) filo_ = std::thread([this] { conta(); });
    }
    ~TrafficoTcp() {
        avanti_ = false;
        if (filo_.joinable()) filo_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    TrafficoTcp(const TrafficoTcp&) = delete;
    TrafficoTcp& operator=(const TrafficoTcp&) = delete;

    bool pronto() const { return fd_ >= 0; }
    // Payload bytes seen so far.
    std::uint64_t byte() const { return byte_.load(); }

private:
    void conta() {
        std::array<std::uint8_t, 65'536> pacchetto{};
        while (avanti_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            sockaddr_ll da{};
            socklen_t lunghezza = sizeof da;
            const ssize_t n = ::recvfrom(fd_, pacchetto.data(), pacchetto.size(), 0,
                                         reinterpret_cast<sockaddr*>(&da), &lunghezza);
            // Loopback shows each packet going out and coming in: counted once, in.
            if (n <= 0 || da.sll_pkttype != PACKET_HOST) continue;
            byte_ += carico(pacchetto.data(), static_cast<std::size_t>(n));
        }
    }

    std::size_t carico(const std::uint8_t* ip, std::size_t n) const {
        if (n < sizeof(iphdr)) return 0;
        const auto* testa = reinterpret_cast<const iphdr*>(ip);
        const std::size_t lunghezzaTesta = testa->ihl * 4u;
        const std::size_t totale = ntohs(testa->tot_len);
        if (testa->version != 4 || testa->protocol != IPPROTO_TCP || totale > n ||
            totale < lunghezzaTesta + sizeof(tcphdr))
            return 0;
        const auto* tcp = reinterpret_cast<const tcphdr*>(ip + lunghezzaTesta);
        const std::size_t lunghezzaTcp = tcp->doff * 4u;
        if (ntohs(tcp->source) != porta_ || totale < lunghezzaTesta + lunghezzaTcp) return 0;
        return totale - lunghezzaTesta - lunghezzaTcp;
    }

    std::uint16_t porta_;
    int fd_ = -1;
    std::atomic<bool> avanti_{true};
    std::atomic<std::uint64_t> byte_{0};
    std::thread filo_;
};

} // namespace orvanto
