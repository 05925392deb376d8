#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvanto {

// The Wi-Fi sink as the receiver's audio controller uses it, on the audio
// port: it keeps that port out of reach over a Wi-Fi link the user closed.
// The receiver supplies it, so that audio never depends on the receiver.
class PozzoPerAudio {
public:
    virtual ~PozzoPerAudio() = default;

    // Where the sink writes its log lines; set by the owner before avvia.
    std::function<void(const std::string&)> log;

    virtual void avvia(std::uint16_t porta) = 0;
    virtual void ferma() = 0;
};

} // namespace orvanto
