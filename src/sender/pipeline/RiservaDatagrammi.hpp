#pragma once

#include "foundation/stream/OrvantoConstants.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvanto {

// Spare video datagram buffers, handed back by the sender once their bytes
// have left and taken again by the framer for the next frame. Without it
// every datagram is one allocation made on the framing thread and freed on
// the send queue: the allocator's locks are then fought over at every
// datagram, and a keyframe's megabyte freed at the top of the heap is given
// back to the system and faulted in again for the next one. Both sides move
// buffers in whole batches, one lock for a frame or a turn of the lane.
class RiservaDatagrammi {
public:
    using Datagram = std::vector<std::uint8_t>;

    // Room for the largest datagram the framer makes.
    static constexpr std::size_t capacita = OrvantoConstants::headerSize + OrvantoConstants::maxPayload;
    // Spares kept at most: a 1080p keyframe's worth and some.
    static constexpr std::size_t massimoTenuti = 2048;

    static RiservaDatagrammi& condivisa();

    // Appends `quanti` empty buffers with room for a full datagram to `verso`:
    // spares first, new ones for the rest.
    void prendi(std::size_t quanti, std::vector<Datagram>& verso);
    // Takes the buffers of `spesi` and leaves it empty; buffers of another
    // size than the framer's, and those past the cap, are freed.
    void restituisci(std::vector<Datagram>& spesi);

    std::size_t tenuti() const;

private:
    mutable std::mutex mutex_;
    std::vector<Datagram> tenuti_;
};

} // namespace orvanto
