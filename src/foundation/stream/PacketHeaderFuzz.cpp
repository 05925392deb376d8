#include "foundation/stream/PacketHeader.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using orvanto::OrvantoConstants;
using orvanto::PacketHeader;

// A header that decodes writes back to the bytes it came from, and the loss it
// reports stays within what an acknowledgement can carry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto header = PacketHeader::fromData(input);
    if (header) {
        const auto wire = header->data();
        if (!std::equal(wire.begin(), wire.end(), data)) std::abort();
        const float loss = header->lossPercent();
        if (loss < 0.0f || loss > 127.5f || (!header->isAck() && loss != 0.0f)) std::abort();
    }

    if (size >= 5) {
        float percent;
        std::memcpy(&percent, data + 1, sizeof percent);
        const auto ack = PacketHeader::fromData(PacketHeader::ack((data[0] & 1) != 0, percent));
        if (!ack || !ack->isAck() || ack->reserved > 200 || ack->wantsKeyframe() != ((data[0] & 1) != 0))
            std::abort();
    }

    const auto datagram = PacketHeader::cursorDatagram(input);
    const auto cursor = PacketHeader::fromData(datagram);
    if (!cursor || !cursor->isCursor() || datagram.size() != OrvantoConstants::headerSize + size ||
        !std::equal(input.begin(), input.end(), datagram.begin() + OrvantoConstants::headerSize))
        std::abort();
    return 0;
}
