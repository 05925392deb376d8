#pragma once

#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/stream/PacketHeader.hpp"

#include <cstdint>
#include <span>

namespace orvanto {

// Stamps a frame's first and last datagram (by index, as they were cut)
// where the stream's datagrams leave or arrive; other datagrams cost a
// header read, and nothing at all while tracing is off.
inline void tracciaDatagramma(std::span<const std::uint8_t> datagramma, TracciaFotogrammi::Tappa primo,
                              TracciaFotogrammi::Tappa ultimo) noexcept {
    auto* traccia = TracciaFotogrammi::delProcesso();
    if (traccia == nullptr) return;
    const auto header = PacketHeader::fromData(datagramma);
    if (!header || header->frameID >= PacketHeader::cursorFrameID) return;
    if (header->packetIndex == 0) traccia->timbra(primo, header->frameID);
    if (header->isLastPacket()) traccia->timbra(ultimo, header->frameID);
}

} // namespace orvanto
