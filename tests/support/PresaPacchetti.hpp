#pragma once

// A socket that reads the IPv4 packets of one interface of this thread's
// network below the sockets (AF_PACKET), as a network capture does, and the
// UDP datagrams read from it.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanto {

// Its descriptor, or -1 when the interface or the capability is missing.
inline int presaPacchetti(const std::string& interfaccia) {
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) return -1;
    sockaddr_ll dove{};
    dove.sll_family = AF_PACKET;
    dove.sll_protocol = htons(ETH_P_IP);
    dove.sll_ifindex = static_cast<int>(::if_nametoindex(interfaccia.c_str()));
    if (dove.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&dove), sizeof dove) != 0) {
        ::close(fd);
        return -1;
    }
    // A keyframe is hundreds of datagrams at once: with the default buffer a
    // reader slowed by a loaded machine or a sanitizer loses some of them.
    // The side's network is ours, so its administrator may pass rmem_max.
    const int buffer = 64 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return fd;
}

struct DatagrammaSulCavo {
    in_addr_t da = 0;              // network order
    std::uint16_t portaDa = 0;     // host order
    std::vector<std::uint8_t> carico;
};

// The UDP datagram for port `porta` in IPv4 packet `ip`, none when it is
// another packet, a fragment or cut short.
inline std::optional<DatagrammaSulCavo> datagrammaPer(std::span<const std::uint8_t> ip, std::uint16_t porta) {
    if (ip.size() < sizeof(iphdr)) return std::nullopt;
    const auto* testa = reinterpret_cast<const iphdr*>(ip.data());
    const std::size_t lunghezzaTesta = testa->ihl * 4u;
    if (testa->version != 4 || testa->protocol != IPPROTO_UDP || (ntohs(testa->frag_off) & 0x3fff) != 0 ||
        ip.size() < lunghezzaTesta + sizeof(udphdr))
        return std::nullopt;
    const auto* udp = reinterpret_cast<const udphdr*>(ip.data() + lunghezzaTesta);
    const std::size_t fine = lunghezzaTesta + ntohs(udp->len);
    if (ntohs(udp->dest) != porta || fine > ip.size() || ntohs(udp->len) < sizeof(udphdr)) return std::nullopt;
    return DatagrammaSulCavo{testa->saddr, ntohs(udp->source),
                             {ip.begin() + static_cast<std::ptrdiff_t>(lunghezzaTesta + sizeof(udphdr)),
                              ip.begin() + static_cast<std::ptrdiff_t>(fine)}};
}

// The next datagram for `porta` that reaches this host through packet
// socket `fd` within `attesaMs`, none when nothing or another packet came.
inline std::optional<DatagrammaSulCavo> prossimoDatagramma(int fd, std::uint16_t porta, int attesaMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, attesaMs) <= 0) return std::nullopt;
    thread_local std::vector<std::uint8_t> pacchetto(65'536);
    sockaddr_ll da{};
    socklen_t lunghezza = sizeof da;
    const ssize_t n = ::recvfrom(fd, pacchetto.data(), pacchetto.size(), 0, reinterpret_cast<sockaddr*>(&da), &lunghezza);
    if (n <= 0 || da.sll_pkttype != PACKET_HOST) return std::nullopt;
    return datagrammaPer(std::span(pacchetto.data(), static_cast<std::size_t>(n)), porta);
}

} // namespace orvanto
