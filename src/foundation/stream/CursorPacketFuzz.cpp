#include "foundation/stream/CursorPacket.hpp"

#include <cstdlib>

using orvanto::CursorPacket;

// A record that decodes re-encodes to its input, up to what decoding
// normalises: the shape (unknown reads as arrow), visibility and padding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto packet = CursorPacket::fromData(std::span(data, size));
    if (!packet) return 0;
    const auto wire = packet->data();
    for (std::size_t i = 0; i < 12; ++i)
        if (wire[i] != data[i]) std::abort();
    if (wire[12] != (data[12] < 18 ? data[12] : 0)) std::abort();
    if (wire[13] != (data[13] != 0 ? 1 : 0) || wire[14] != 0 || wire[15] != 0) std::abort();
    if (CursorPacket::fromData(wire) != packet) std::abort();
    return 0;
}
