#pragma once

// Test helper: a cursor datagram as the tracker hands it out, read back.
#include "foundation/stream/CursorPacket.hpp"
#include "foundation/stream/CursorSpritePayload.hpp"
#include "foundation/stream/PacketHeader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

namespace orvanto {

struct CursoreInviato {
    CursorPacket record;
    std::optional<CursorSpritePayload> sprite;

    static CursoreInviato leggi(const std::vector<std::uint8_t>& datagram) {
        auto header = PacketHeader::fromData(datagram);
        EXPECT_TRUE(header && header->isCursor() && header->frameID == PacketHeader::cursorFrameID);
        auto payload = std::span(datagram).subspan(OrvantoConstants::headerSize);
        auto record = CursorPacket::fromData(payload);
        EXPECT_TRUE(record);
        return {record.value_or(CursorPacket{}), CursorSpritePayload::fromData(payload.subspan(CursorPacket::size))};
    }
};

} // namespace orvanto
