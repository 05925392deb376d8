#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvanto {

// The Wi-Fi sink as the receiver's audio player uses it, on its own port.
// The player's socket on that port is bound and judged by PortaCondivisa,
// as the stream's is: the sink can bind only beside such a socket.
class PozzoPerAudio {
public:
    virtual ~PozzoPerAudio() = default;

    // Where the sink writes its log lines; set by the owner before avvia.
    std::function<void(const std::string&)> log;

    virtual void avvia(std::uint16_t porta) = 0;
    virtual void ferma() = 0;
};

} // namespace orvanto
