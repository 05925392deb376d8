#include "receiver/pipeline/LossWindow.hpp"

#include "platform/dispatch/ManualClock.hpp"
#include "receiver/pipeline/PacketReassembler.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

PacketHeader video(std::uint32_t frameID, std::uint16_t index = 0, std::uint16_t total = 1) {
    return PacketHeader(frameID, index, total, false, index + 1 == total, false);
}

class LossWindowTest : public ::testing::Test {
protected:
    void frame(std::uint32_t id, std::uint16_t arrived, std::uint16_t total) {
        for (std::uint16_t i = 0; i < arrived; ++i) note(video(id, i, total));
    }

    std::optional<LossWindow::Restart> note(const PacketHeader& header) {
        return window.noteVideoPacket(header, clock.now());
    }

    ManualClock clock;
    LossWindow window{clock};
};

TEST_F(LossWindowTest, OneFrameNeverSeenAmongFourIsAQuarter) {
    for (std::uint32_t id : {10u, 11u, 13u}) frame(id, 3, 3);
    clock.advance(500ms);
    EXPECT_FLOAT_EQ(window.lossPercent(), 25.0f);
}

TEST_F(LossWindowTest, IncompleteFramesCountOnceOldEnough) {
    frame(20, 1, 1);
    frame(21, 4, 5);
    clock.advance(100ms);
    // Neither term: both are younger than 0.3 s.
    EXPECT_FLOAT_EQ(window.lossPercent(), 0.0f);
    clock.advance(200ms);
    EXPECT_FLOAT_EQ(window.lossPercent(), 50.0f);
    // A younger complete frame does not count yet.
    frame(22, 1, 1);
    EXPECT_FLOAT_EQ(window.lossPercent(), 50.0f);
}

TEST_F(LossWindowTest, NoVideoForASecondIsNoLoss) {
    frame(30, 1, 2);
    frame(31, 1, 2);
    clock.advance(1000ms);
    EXPECT_FLOAT_EQ(window.lossPercent(), 100.0f);
    clock.advance(1ms);
    EXPECT_FLOAT_EQ(window.lossPercent(), 0.0f);
    // Heartbeats, acknowledgements and cursor datagrams are not video.
    note(PacketHeader::fromData(PacketHeader::keepalive()).value());
    note(PacketHeader::fromData(PacketHeader::ack(true, 3)).value());
    note(PacketHeader::fromData(PacketHeader::cursorDatagram({})).value());
    EXPECT_FLOAT_EQ(window.lossPercent(), 0.0f);
    EXPECT_EQ(window.size(), 2u);
}

TEST_F(LossWindowTest, FewerThanTwoFramesIsNoLoss) {
    frame(40, 1, 3);
    clock.advance(500ms);
    EXPECT_FLOAT_EQ(window.lossPercent(), 0.0f);
}

TEST_F(LossWindowTest, ARestartedNumberingEmptiesTheWindow) {
    frame(5000, 1, 1);
    frame(5001, 1, 1);
    // 500 below: a late datagram, recorded.
    EXPECT_FALSE(note(video(4500)));
    EXPECT_EQ(window.minFrameID(), 4500u);
    // 1000 below the lowest is still late; 1001 below is a restart.
    EXPECT_FALSE(note(video(3500)));
    const auto restart = note(video(2499));
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->frameID, 2499u);
    EXPECT_EQ(restart->previousMax, 5001u);
    EXPECT_EQ(window.size(), 1u);
    EXPECT_EQ(window.minFrameID(), 2499u);
    EXPECT_EQ(window.maxFrameID(), 2499u);

    // The sender starts again at 1 while the lowest is 5000.
    LossWindow other(clock);
    other.noteVideoPacket(video(5000), clock.now());
    ASSERT_TRUE(other.noteVideoPacket(video(1), clock.now()));
    EXPECT_EQ(other.size(), 1u);
}

TEST_F(LossWindowTest, AJumpCountsTheSkippedNumbersUntilTheyLeave) {
    frame(100, 1, 1);
    clock.advance(1500ms);
    frame(200, 1, 1);
    clock.advance(400ms);
    // 99 never seen of 101 considered.
    EXPECT_NEAR(window.lossPercent(), 99.0f / 101.0f * 100.0f, 0.001f);
    // Frame 100 is first seen 2 s ago and leaves: frame 200 alone is no loss.
    clock.advance(101ms);
    EXPECT_FLOAT_EQ(window.lossPercent(), 0.0f);
    EXPECT_EQ(window.size(), 1u);
}

TEST_F(LossWindowTest, EntriesLeaveOnlyOnceTheLowestIsOld) {
    frame(7, 1, 1);
    clock.advance(1500ms);
    frame(3, 1, 1);
    clock.advance(1000ms);
    // Frame 7 is 2.5 s old but the lowest (3) is not: nothing leaves.
    frame(8, 1, 1);
    EXPECT_EQ(window.size(), 3u);
    clock.advance(1100ms);
    frame(9, 1, 1);
    EXPECT_EQ(window.size(), 2u);
    EXPECT_EQ(window.minFrameID(), 8u);
}

TEST_F(LossWindowTest, PacketsOfAFrameAreCountedOnce) {
    note(video(50, 2, 3));
    note(video(50, 2, 3));
    note(video(50, 0, 3));
    const auto* info = window.frame(50);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pacchettiRicevuti, 2);
    EXPECT_FALSE(info->isComplete());
    note(video(50, 1, 3));
    EXPECT_TRUE(window.frame(50)->isComplete());
    // A count of 0 never makes a frame complete.
    note(video(51, 0, 0));
    EXPECT_EQ(window.frame(51)->pacchettiAttesi, 0);
    EXPECT_FALSE(window.frame(51)->isComplete());
}

TEST_F(LossWindowTest, StaysWithinItsCapsWhateverArrives) {
    for (std::uint32_t id = 0; id < 100000; ++id) note(video(id * 7, 0, 2));
    EXPECT_EQ(window.size(), LossWindow::maxEntries);
    EXPECT_EQ(window.evicted(), 100000u - LossWindow::maxEntries);
    EXPECT_EQ(window.minFrameID(), (100000u - LossWindow::maxEntries) * 7);
    // An index past what the reassembler takes grows no mask.
    note(video(1, 65534, 65535));
    EXPECT_EQ(window.frame(1), nullptr);
    note(video(700001, PacketReassembler::maxPacketCount - 1, 65535));
    ASSERT_TRUE(window.frame(700001));
    EXPECT_EQ(window.frame(700001)->pacchettiAttesi, PacketReassembler::maxPacketCount);
    EXPECT_LE(window.frame(700001)->maschera.size(), (PacketReassembler::maxPacketCount + 63u) / 64u);
}

} // namespace
} // namespace orvanto
