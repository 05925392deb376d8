#pragma once

#include "platform/dispatch/Clock.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orvanto {

// Cuts encoded frames into stream datagrams: the 12-byte header, then at
// most 1432 bytes of the frame. Every datagram is one buffer, taken from the
// spares the sender hands back (RiservaDatagrammi), built in place and handed
// on at once; the framer keeps no datagram between frames. Not for two
// threads at once: each owner frames from one serial context.
class PacketFramer {
public:
    using Datagram = std::vector<std::uint8_t>;
    // Receives each datagram (to keep: it is moved in), in fragment order.
    using PacketHandler = std::function<void(Datagram datagram, std::uint32_t frameID, bool isKeyframe)>;

    // At most this many fragments: their index is 16 bits wide.
    static constexpr std::size_t maxFragments = 65535;

    explicit PacketFramer(Clock& clock = Clock::steady());

    // Numbers frames from here; wraps after 0xFFFFFFFF.
    std::uint32_t nextFrameID = 0;
    // Set once by the owner, before the first frame.
    PacketHandler packetHandler;

    // A frame too large for the 16-bit fragment index is dropped (its number
    // is spent all the same) and logged.
    void packetize(std::span<const std::uint8_t> frame, bool isKeyframe);

    std::int64_t totalPacketsEmitted() const { return totalPacketsEmitted_; }
    std::int64_t totalBytesEmitted() const { return totalBytesEmitted_; }

private:
    Clock& clock_;
    std::int64_t totalPacketsEmitted_ = 0;
    std::int64_t totalBytesEmitted_ = 0;
    Clock::TimePoint lastStatLog_;
    std::int64_t packetsInWindow_ = 0;
    std::int64_t bytesInWindow_ = 0;
    // The frame's buffers, taken in one go.
    std::vector<Datagram> buffers_;
};

} // namespace orvanto
