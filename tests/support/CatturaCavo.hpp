#pragma once

// The UDP datagrams that arrive at one port over one side's cable, caught
// below the sockets (AF_PACKET) as a network capture would catch them: what
// really travels, whoever reads it. And whether a datagram's body reads as
// sound: neighbouring 16-bit samples of a tone correlate near 1, those of a
// cipher's output near 0.

#include "support/PresaNelLato.hpp"
#include "support/PresaPacchetti.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <unistd.h>

namespace orvanto {

class CatturaCavo {
public:
    // On interface `interfaccia` of the network of process `inside`, the
    // datagrams that arrive for UDP port `porta`.
    CatturaCavo(pid_t inside, const std::string& interfaccia, std::uint16_t porta) : porta_(porta) {
        inNetworkOf(inside, [&] { fd_ = presaPacchetti(interfaccia); });
    }
    ~CatturaCavo() {
        if (fd_ >= 0) ::close(fd_);
    }
    CatturaCavo(const CatturaCavo&) = delete;
    CatturaCavo& operator=(const CatturaCavo&) = delete;

    bool pronta() const { return fd_ >= 0; }

    // The UDP payloads of the next `quanti` datagrams for the port, fewer
    // when `limite` passes first.
    std::vector<std::vector<std::uint8_t>> prossimi(std::size_t quanti, std::chrono::steady_clock::duration limite) {
        std::vector<std::vector<std::uint8_t>> presi;
        const auto fine = std::chrono::steady_clock::now() + limite;
        std::vector<std::uint8_t> pacchetto(65'536);
        while (presi.size() < quanti && std::chrono::steady_clock::now() < fine) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            sockaddr_ll da{};
            socklen_t lunghezza = sizeof da;
            const ssize_t n = ::recvfrom(fd_, pacchetto.data(), pacchetto.size(), 0, reinterpret_cast<sockaddr*>(&da),
                                         &lunghezza);
            if (n <= 0 || da.sll_pkttype != PACKET_HOST) continue;
            if (auto carico = caricoUdp(std::span(pacchetto.data(), static_cast<std::size_t>(n))))
                presi.push_back(std::move(*carico));
        }
        return presi;
    }

private:
    std::optional<std::vector<std::uint8_t>> caricoUdp(std::span<const std::uint8_t> ip) const {
        if (ip.size() < sizeof(iphdr)) return std::nullopt;
        const auto* testa = reinterpret_cast<const iphdr*>(ip.data());
        const std::size_t lunghezzaTesta = testa->ihl * 4u;
        if (testa->version != 4 || testa->protocol != IPPROTO_UDP || (ntohs(testa->frag_off) & 0x3fff) != 0 ||
            ip.size() < lunghezzaTesta + sizeof(udphdr))
            return std::nullopt;
        const auto* udp = reinterpret_cast<const udphdr*>(ip.data() + lunghezzaTesta);
        const std::size_t fine = lunghezzaTesta + ntohs(udp->len);
        if (ntohs(udp->dest) != porta_ || fine > ip.size() || ntohs(udp->len) < sizeof(udphdr)) return std::nullopt;
        return std::vector<std::uint8_t>(ip.begin() + static_cast<std::ptrdiff_t>(lunghezzaTesta + sizeof(udphdr)),
                                         ip.begin() + static_cast<std::ptrdiff_t>(fine));
    }

    std::uint16_t porta_;
    int fd_ = -1;
};

// The correlation of neighbouring little-endian 16-bit samples of `corpo`.
inline double correlazioneVicini(std::span<const std::uint8_t> corpo) {
    std::vector<double> x;
    for (std::size_t i = 0; i + 1 < corpo.size(); i += 2)
        x.push_back(static_cast<std::int16_t>(corpo[i] | corpo[i + 1] << 8));
    if (x.size() < 3) return 0;
    double ma = 0, mb = 0;
    const auto n = static_cast<double>(x.size() - 1);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        ma += x[i];
        mb += x[i + 1];
    }
    ma /= n;
    mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        ab += (x[i] - ma) * (x[i + 1] - mb);
        aa += (x[i] - ma) * (x[i] - ma);
        bb += (x[i + 1] - mb) * (x[i + 1] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace orvanto
