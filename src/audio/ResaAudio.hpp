#pragma once

#include "audio/CassettaAudio.hpp"
#include "audio/CuscinettoAudio.hpp"
#include "platform/audio/AudioOutput.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace orvanto {

// The render side: the body of every render cycle of the playback stream.
// It owns the jitter buffer, moves the mailbox's packets into it and pulls
// the requested frames. It only ever tries locks, and never allocates or logs.
class ResaAudio {
public:
    explicit ResaAudio(CassettaAudio& cassetta) : cassetta_(cassetta) {}

    // Fills planes 0 (left) and 1 (right) with n frames; silence on every
    // plane when another cycle is running or the planes cannot hold n frames.
    int rendi(std::uint32_t n, std::span<const PianoAudio> piani);

    int senzaPosta() const { return senzaPosta_; }
    int strani() const { return strani_; }

private:
    static void silenzio(std::span<const PianoAudio> piani);

    CassettaAudio& cassetta_;
    CuscinettoAudio cuscinetto_;
    std::mutex serraturaResa_;
    // Written only under serraturaResa_; others read the copies published in the mailbox.
    int senzaPosta_ = 0;
    int strani_ = 0;
};

} // namespace orvanto
