#include "receiver/pipeline/PacketReassembler.hpp"

#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes datagram(std::uint32_t frameID, std::uint16_t index, std::uint16_t total, Bytes payload, bool keyframe = false) {
    Bytes bytes(OrvantoConstants::headerSize + payload.size());
    PacketHeader(frameID, index, total, keyframe, index + 1 == total, keyframe && index == 0)
        .write(std::span(bytes).first<OrvantoConstants::headerSize>());
    std::copy(payload.begin(), payload.end(), bytes.begin() + OrvantoConstants::headerSize);
    return bytes;
}

// Payload of one packet: its frame and index, so joins can be checked.
Bytes piece(std::uint32_t frameID, std::uint16_t index, std::size_t size = 3) {
    Bytes bytes(size, static_cast<std::uint8_t>(index));
    bytes[0] = static_cast<std::uint8_t>(frameID);
    return bytes;
}

struct Delivered {
    Bytes bytes;
    bool keyframe;
    std::uint32_t frameID;
};

class PacketReassemblerTest : public ::testing::Test {
protected:
    PacketReassemblerTest() {
        reassembler.frameHandler = [this](std::span<const std::uint8_t> frame, bool keyframe, std::uint32_t id) {
            delivered.push_back({Bytes(frame.begin(), frame.end()), keyframe, id});
        };
        reassembler.onFotogrammiScartati = [this](int count) { dropped.push_back(count); };
    }

    // Every packet of a frame, in order.
    void whole(std::uint32_t frameID, std::uint16_t total = 2, bool keyframe = false) {
        for (std::uint16_t i = 0; i < total; ++i) reassembler.ingest(datagram(frameID, i, total, piece(frameID, i), keyframe));
    }
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> list;
        for (const auto& d : delivered) list.push_back(d.frameID);
        return list;
    }
    std::size_t linesWith(const std::string& text) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    CapturedLog log;
    ManualClock clock;
    PacketReassembler reassembler{250, clock};
    std::vector<Delivered> delivered;
    std::vector<int> dropped;
};

TEST_F(PacketReassemblerTest, PacketsOutOfOrderAreJoinedInIndexOrder) {
    for (std::uint16_t i : {2, 0, 1}) reassembler.ingest(datagram(7, i, 3, piece(7, i, 2 + i), true));
    ASSERT_EQ(delivered.size(), 1u);
    Bytes expected;
    for (std::uint16_t i = 0; i < 3; ++i) {
        const auto p = piece(7, i, 2 + i);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    EXPECT_EQ(delivered[0].bytes, expected);
    EXPECT_TRUE(delivered[0].keyframe);
    EXPECT_EQ(delivered[0].frameID, 7u);
    EXPECT_EQ(reassembler.totalKeyframesEmitted(), 1);
    EXPECT_EQ(reassembler.totalBytesEmitted(), 9);
    EXPECT_EQ(reassembler.pendingCount(), 0u);
    EXPECT_EQ(reassembler.bufferedBytes(), 0u);
}

// Frames are collected in the storage of frames finished or dropped before
// them: nothing of an earlier frame (bytes, order, packets held) shows in a
// later one.
TEST_F(PacketReassemblerTest, EachFrameComesOutAloneWhateverCameBeforeIt) {
    struct Arrival {
        std::uint32_t frameID;
        std::vector<std::uint16_t> indices;  // in arrival order
        std::uint16_t total;
        std::size_t size;  // of each piece
        bool whole;
    };
    const std::vector<Arrival> arrivals{
        {1, {0, 1, 2, 3}, 4, 40, true},     // in order
        {2, {3, 1, 0, 2}, 4, 5, true},      // out of order, into the first's room
        {3, {0, 2}, 3, 9, false},           // never whole: dropped at the time-out
        {4, {1, 0}, 2, 60, true},           // larger than what it reuses
        {5, {0, 1, 2, 3, 4, 5}, 6, 2, true},
    };
    for (const auto& arrival : arrivals) {
        for (const auto i : arrival.indices)
            reassembler.ingest(datagram(arrival.frameID, i, arrival.total, piece(arrival.frameID, i, arrival.size)));
        if (!arrival.whole) {
            clock.advance(300ms);
            continue;
        }
        ASSERT_FALSE(delivered.empty());
        Bytes expected;
        for (std::uint16_t i = 0; i < arrival.total; ++i) {
            const auto p = piece(arrival.frameID, i, arrival.size);
            expected.insert(expected.end(), p.begin(), p.end());
        }
        EXPECT_EQ(delivered.back().frameID, arrival.frameID);
        EXPECT_EQ(delivered.back().bytes, expected) << "frame " << arrival.frameID;
    }
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 4, 5}));
    EXPECT_EQ(reassembler.totalFramesDropped(), 1);
    EXPECT_EQ(reassembler.bufferedBytes(), 0u);
}

TEST_F(PacketReassemblerTest, DuplicatesMismatchesAndLatePackets) {
    reassembler.ingest(datagram(1, 0, 3, piece(1, 0)));
    reassembler.ingest(datagram(1, 0, 3, piece(1, 0)));
    // The count differs from the first datagram's: dropped, nothing counted.
    reassembler.ingest(datagram(1, 1, 4, piece(1, 1)));
    EXPECT_EQ(reassembler.totalDuplicatePackets(), 1);
    reassembler.ingest(datagram(1, 1, 3, piece(1, 1)));
    reassembler.ingest(datagram(1, 2, 3, piece(1, 2)));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1}));

    whole(100);
    reassembler.ingest(datagram(100, 0, 2, piece(100, 0)));
    reassembler.ingest(datagram(99, 0, 2, piece(99, 0)));
    EXPECT_EQ(reassembler.totalLatePackets(), 2);
    whole(101);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 100, 101}));
    EXPECT_EQ(reassembler.totalDuplicatePackets(), 1);
    EXPECT_EQ(reassembler.totalFramesDropped(), 0);
}

TEST_F(PacketReassemblerTest, NumbersWrapWithoutTurningLate) {
    whole(0xFFFFFFFF, 1);
    whole(0);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{0xFFFFFFFF, 0}));
    EXPECT_EQ(reassembler.totalLatePackets(), 0);
}

TEST_F(PacketReassemblerTest, AnIncompleteFrameLeavesAfterTheTimeOut) {
    reassembler.ingest(datagram(5, 0, 2, piece(5, 0)));
    clock.advance(250ms);
    whole(6);
    EXPECT_TRUE(dropped.empty()) << "250 ms old is not yet over the time-out";
    EXPECT_EQ(reassembler.pendingCount(), 1u);
    clock.advance(1ms);
    // A late packet, then a frame's datagram: only the latter purges.
    reassembler.ingest(datagram(5, 1, 2, piece(5, 1)));
    EXPECT_TRUE(dropped.empty());
    reassembler.ingest(datagram(7, 0, 2, piece(7, 0)));
    EXPECT_EQ(dropped, (std::vector<int>{1}));
    EXPECT_EQ(reassembler.totalFramesDropped(), 1);
    EXPECT_EQ(reassembler.totalLatePackets(), 1);
}

TEST_F(PacketReassemblerTest, DatagramsThatCarryNoFrameChangeNothing) {
    const auto heartbeat = PacketHeader::keepalive();
    const auto ack = PacketHeader::ack(true, 10);
    Bytes beatWithPayload = datagram(0xFFFFFFFF, 0, 1, {9});
    beatWithPayload[10] |= OrvantoConstants::flagKeepalive;
    const Bytes cases[] = {
        datagram(3, 0, 0, {1, 2}),                    // count 0
        datagram(3, 2, 2, {1, 2}),                    // index == count
        datagram(3, 0, 2, {}),                        // no payload
        Bytes(heartbeat.begin(), heartbeat.end()),    // heartbeat
        beatWithPayload,                              // heartbeat flag on frame 0xFFFFFFFF
        Bytes(ack.begin(), ack.end()),                // acknowledgement
        {'K', 'Y', 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 7},  // no magic
        {'K', 'Z', 0, 0},                             // short
    };
    for (const auto& bytes : cases) reassembler.ingest(bytes);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(reassembler.pendingCount(), 0u);
    EXPECT_FALSE(reassembler.lastEmittedFrameID());
    EXPECT_EQ(reassembler.totalLatePackets() + reassembler.totalDuplicatePackets() + reassembler.totalOversizePackets(), 0);
}

TEST_F(PacketReassemblerTest, ASenderThatStartsAgainIsFollowed) {
    whole(1500);
    reassembler.ingest(datagram(1400, 0, 2, piece(1400, 0)));
    // 1000 behind is still late; 1001 behind, the numbering started again.
    reassembler.ingest(datagram(500, 0, 2, piece(500, 0)));
    EXPECT_EQ(reassembler.totalLatePackets(), 2);
    whole(499);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1500, 499}));
    EXPECT_EQ(linesWith("ℹ️ Numerazione dei fotogrammi ripartita da 499 (ultimo consegnato 1500)"), 1u);
    EXPECT_EQ(linesWith("ripartita"), 1u);

    // A keyframe more than 64 behind is a restart too; other frames are late.
    whole(600);
    reassembler.ingest(datagram(535, 0, 2, piece(535, 0)));
    reassembler.ingest(datagram(536, 0, 2, piece(536, 0), true));
    EXPECT_EQ(reassembler.totalLatePackets(), 4);
    reassembler.ingest(datagram(700, 0, 2, piece(700, 0)));
    whole(535, 2, true);
    EXPECT_EQ(ids().back(), 535u);
    EXPECT_EQ(linesWith("ripartita da 535 (ultimo consegnato 600)"), 1u);
    EXPECT_EQ(reassembler.pendingCount(), 0u) << "what was pending belonged to the old numbering";
    EXPECT_TRUE(dropped.empty());
}

// Frames numbered past the sender's own (a host that mutates its datagrams)
// broke the picture: the keyframe asked for to mend it is taken although it
// is numbered behind them, once, and the numbering goes on from it.
TEST_F(PacketReassemblerTest, TheKeyframeAskedForIsTakenWhateverItsNumberAndTheNumberingGoesOnFromIt) {
    for (std::uint32_t id = 100; id <= 120; ++id) whole(id, 1);
    whole(105, 2, true);
    EXPECT_EQ(delivered.size(), 21u) << "a keyframe 15 behind is late unless it was asked for";

    reassembler.accettaKeyframeChiesto();
    whole(104, 1);
    whole(105, 3, true);
    whole(106, 2);
    const auto taken = ids();
    EXPECT_EQ(std::vector<std::uint32_t>(taken.begin() + 21, taken.end()), (std::vector<std::uint32_t>{105, 106}))
        << "a P-frame behind stays late; the keyframe and the frames after it are taken";
    EXPECT_EQ(linesWith("🔑 Keyframe chiesto, numerato 105 (ultimo consegnato 120): lo prendo e la numerazione riparte da lì"),
              1u);

    whole(103, 2, true);
    EXPECT_EQ(delivered.size(), 23u) << "one keyframe per request";
    EXPECT_EQ(reassembler.lastEmittedFrameID(), 106u);
}

// The frames of the broken numbering may still be coming when the keyframe
// asked for arrives: those numbered past where it had got are refused until
// the numbering from the keyframe gets there, or for two seconds.
TEST_F(PacketReassemblerTest, AfterTheKeyframeAskedForTheBrokenNumberingsFramesPastItAreRefused) {
    for (std::uint32_t id = 100; id <= 120; ++id) whole(id, 1);
    reassembler.accettaKeyframeChiesto();
    whole(105, 2, true);
    whole(121);
    whole(106);
    whole(125, 1);
    const auto taken = ids();
    EXPECT_EQ(std::vector<std::uint32_t>(taken.begin() + 21, taken.end()), (std::vector<std::uint32_t>{105, 106}))
        << "past 120 is the broken numbering's";

    for (std::uint32_t id = 107; id <= 120; ++id) whole(id, 1);
    whole(121, 1);
    EXPECT_EQ(reassembler.lastEmittedFrameID(), 121u) << "the numbering got there: the fence is gone";

    // A fence whose numbering never gets there lasts two seconds.
    reassembler.accettaKeyframeChiesto();
    whole(110, 1, true);
    clock.advance(PacketReassembler::recintoDurata - std::chrono::milliseconds(1));
    whole(130, 1);
    EXPECT_EQ(reassembler.lastEmittedFrameID(), 110u);
    clock.advance(std::chrono::milliseconds(1));
    whole(131, 1);
    EXPECT_EQ(reassembler.lastEmittedFrameID(), 131u);
}

TEST_F(PacketReassemblerTest, ResetForgetsTheLastFrameAndThePendingOnes) {
    whole(40);
    reassembler.ingest(datagram(41, 0, 2, piece(41, 0)));
    reassembler.reset();
    EXPECT_FALSE(reassembler.lastEmittedFrameID());
    EXPECT_EQ(reassembler.pendingCount(), 0u);
    EXPECT_EQ(reassembler.bufferedBytes(), 0u);
    whole(3);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{40, 3}));
    EXPECT_TRUE(dropped.empty());
}

TEST_F(PacketReassemblerTest, OversizeAnnouncementsAreRefused) {
    reassembler.ingest(datagram(1, 0, 65535, piece(1, 0)));
    reassembler.ingest(datagram(1, 0, PacketReassembler::maxPacketCount + 1, piece(1, 0)));
    reassembler.ingest(datagram(2, 0, 2, Bytes(PacketReassembler::maxPayload + 1, 0)));
    EXPECT_EQ(reassembler.totalOversizePackets(), 3);
    EXPECT_EQ(reassembler.pendingCount(), 0u);
    reassembler.ingest(datagram(3, 0, PacketReassembler::maxPacketCount, Bytes(PacketReassembler::maxPayload, 0)));
    EXPECT_EQ(reassembler.pendingCount(), 1u);
    EXPECT_EQ(reassembler.bufferedBytes(), PacketReassembler::maxPayload);
}

TEST_F(PacketReassemblerTest, ASixtyFifthPendingFrameMakesRoom) {
    for (std::uint32_t id = 1; id <= 64; ++id) {
        reassembler.ingest(datagram(id, 0, 2, piece(id, 0)));
        clock.advance(1ms);
    }
    EXPECT_TRUE(dropped.empty());
    reassembler.ingest(datagram(65, 0, 2, piece(65, 0)));
    EXPECT_EQ(reassembler.pendingCount(), 64u);
    EXPECT_EQ(dropped, (std::vector<int>{1}));
    // The oldest went: frame 2 can still be completed, frame 1 no longer.
    reassembler.ingest(datagram(2, 1, 2, piece(2, 1)));
    reassembler.ingest(datagram(1, 1, 2, piece(1, 1)));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{2}));
}

TEST_F(PacketReassemblerTest, BufferedBytesStayWithinTheirCap) {
    const Bytes full(PacketReassembler::maxPayload, 1);
    // A frame that alone would pass the cap is dropped when it gets there.
    for (std::uint16_t i = 0; i < 5000; ++i) reassembler.ingest(datagram(1, i, 5000, full));
    EXPECT_LE(reassembler.bufferedBytes(), PacketReassembler::maxBufferedBytes);
    EXPECT_EQ(reassembler.totalFramesDropped(), 1);
    // Frames that together pass it: the oldest make room.
    for (std::uint32_t id = 10; id < 20; ++id)
        for (std::uint16_t i = 0; i < 600; ++i) reassembler.ingest(datagram(id, i, 601, full));
    EXPECT_LE(reassembler.bufferedBytes(), PacketReassembler::maxBufferedBytes);
    EXPECT_GE(reassembler.totalFramesDropped(), 2);
    reassembler.ingest(datagram(19, 600, 601, full));
    EXPECT_EQ(ids().back(), 19u);
}

TEST_F(PacketReassemblerTest, ManyDistinctFrameNumbersStayWithinTheCaps) {
    for (std::uint32_t id = 0; id < 100000; ++id) {
        reassembler.ingest(datagram(id * 3 + 1, 0, 3, piece(id, 0, 1000)));
        EXPECT_LE(reassembler.pendingCount(), PacketReassembler::maxPendingFrames);
        if (reassembler.pendingCount() > PacketReassembler::maxPendingFrames) break;
    }
    EXPECT_LE(reassembler.bufferedBytes(), PacketReassembler::maxBufferedBytes);
    EXPECT_EQ(reassembler.totalFramesDropped(), 100000 - 64);
}

TEST_F(PacketReassemblerTest, StatisticsOnceASecondWithTheDropWarning) {
    reassembler.ingest(datagram(1, 0, 2, piece(1, 0)));
    clock.advance(300ms);
    whole(2, 1, true);
    EXPECT_EQ(linesWith("🧩"), 0u);
    clock.advance(700ms);
    whole(3, 1);
    EXPECT_EQ(linesWith("🧩 reasm: 2.0 frames/s · keyframes=1 · pending=0 · totale=2 f, 1 kf, 1 dropped, 0 dup, 0 late · "
                        "⚠️ drop=1 [KZ-7008]"),
              1u);
    clock.advance(1s);
    whole(4, 1);
    EXPECT_EQ(linesWith("🧩 reasm: 1.0 frames/s · keyframes=0 · pending=0 · totale=3 f, 1 kf, 1 dropped, 0 dup, 0 late"), 1u);
    EXPECT_EQ(linesWith("drop="), 1u);
}

} // namespace
} // namespace orvanto
