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
#include <span>
#include <string>
#include <vector>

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
        while (presi.size() < quanti && std::chrono::steady_clock::now() < fine) {
            if (auto preso = prossimoDatagramma(fd_, porta_, 50)) presi.push_back(std::move(preso->carico));
        }
        return presi;
    }

private:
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
