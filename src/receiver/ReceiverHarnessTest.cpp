// The receiver engine's share of the stream as the test harness plays it
// until the engine exists: acknowledgements, keyframe requests, cursor
// datagrams aside. On a driven clock.

#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "sender/UDPSenderProva.hpp"
#include "support/CapturedLog.hpp"
#include "support/ReceiverHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using prova::aspetta;
using prova::PeerUDP;

Bytes video(std::uint32_t frameID, std::uint16_t index, std::uint16_t total) {
    Bytes datagram(OrvantoConstants::headerSize + 8, 1);
    PacketHeader(frameID, index, total, false, index + 1 == total, false)
        .write(std::span(datagram).first<OrvantoConstants::headerSize>());
    return datagram;
}

class ReceiverHarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_LOCKDOWN", "ORVANTO_ALLOW_WIFI"}, {});
        harness.reassembler.frameHandler = [this](std::span<const std::uint8_t>, bool, std::uint32_t) { ++frames; };
        harness.onCursor = [this](std::span<const std::uint8_t>) { ++cursors; };
        harness.start("127.0.0.1", 0);
        to = prova::indirizzo("127.0.0.1", harness.receiver->port());
    }

    // Waits until the reassembler has taken everything sent so far: a cursor
    // datagram behind it on the same queue comes out once it has.
    void settle() {
        const int before = cursors;
        sender.invia(PacketHeader::cursorDatagram(Bytes(16, 0)), to);
        ASSERT_TRUE(aspetta([&] { return cursors > before; }));
    }
    // Frames complete from `first` on, then one that stays incomplete.
    std::uint32_t burst(std::uint32_t first, int complete) {
        for (int i = 0; i < complete; ++i) sender.invia(video(first + static_cast<std::uint32_t>(i), 0, 1), to);
        sender.invia(video(first + static_cast<std::uint32_t>(complete), 0, 2), to);
        settle();
        return first + static_cast<std::uint32_t>(complete) + 1;
    }
    // One more frame past the time-out purges the incomplete one.
    void purge(std::uint32_t id) {
        const int reports = harness.dropReports;
        sender.invia(video(id, 0, 1), to);
        ASSERT_TRUE(aspetta([&] { return harness.dropReports == reports + 1; }));
    }
    std::optional<PacketHeader> reply() {
        const auto got = sender.ricevi(300ms);
        if (!got) return std::nullopt;
        return PacketHeader::fromData(got->bytes);
    }
    std::size_t linesWith(const std::string& text) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    ReceiverHarness harness{{&clock, &main, {}, {}}, 250};
    PeerUDP sender;
    sockaddr_in to{};
    std::atomic<int> frames{0};
    std::atomic<int> cursors{0};
};

TEST_F(ReceiverHarnessTest, AcknowledgementsEveryEightTenthsCarryTheLoss) {
    sender.invia(PacketHeader::keepalive(), to);
    ASSERT_TRUE(aspetta([&] { return harness.receiver->sender().has_value(); }));
    clock.advance(799ms);
    main.drain();
    EXPECT_FALSE(reply());
    clock.advance(1ms);
    main.drain();
    auto ack = reply();
    ASSERT_TRUE(ack && ack->isAck() && !ack->wantsKeyframe());
    EXPECT_EQ(ack->lossPercent(), 0.0f);

    // Frames 10, 11 and 13: a quarter lost.
    for (std::uint32_t id : {10u, 11u, 13u}) sender.invia(video(id, 0, 1), to);
    ASSERT_TRUE(aspetta([&] { return frames == 3; }));
    clock.advance(800ms);
    main.drain();
    ack = reply();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->lossPercent(), 25.0f);
}

TEST_F(ReceiverHarnessTest, KeyframeRequestsUnderFivePercentAtMostTwiceASecond) {
    std::uint32_t next = burst(1, 40);
    clock.advance(300ms);
    purge(next++);
    auto request = reply();
    ASSERT_TRUE(request && request->wantsKeyframe());
    EXPECT_GT(request->lossPercent(), 0.0f);
    EXPECT_LT(request->lossPercent(), 5.0f);
    // Logged just after it is sent.
    EXPECT_TRUE(aspetta([&] {
        return linesWith("[ReceiverEngine] 🔑 chiesto un keyframe al Mac principale (fotogrammi incompleti) — richiesta n. 1") == 1;
    }));

    // 0.4 s later: within the half second, none.
    next = burst(next, 40);
    clock.advance(400ms);
    purge(next++);
    EXPECT_FALSE(reply());
    EXPECT_EQ(harness.keyframeRequests, 1);

    // Each half second one more, the tenth logged again.
    for (int round = 2; round <= 10; ++round) {
        next = burst(next, 40);
        clock.advance(500ms);
        purge(next++);
        ASSERT_TRUE(reply()) << round;
    }
    EXPECT_EQ(harness.keyframeRequests, 10);
    EXPECT_TRUE(aspetta([&] { return linesWith("richiesta n. 10") == 1; }));
    EXPECT_EQ(linesWith("🔑"), 2u);

    // At 5 % and above, none.
    for (int i = 0; i < 20; ++i) sender.invia(video(next++, 0, 2), to);
    settle();
    clock.advance(600ms);
    purge(next++);
    EXPECT_GE(harness.receiver->lossPercent(), 5.0f);
    EXPECT_FALSE(reply());
    EXPECT_EQ(harness.keyframeRequests, 10);
}

TEST_F(ReceiverHarnessTest, CursorDatagramsGoAsideAndNeverToTheReassembler) {
    const Bytes record(16, 0);
    sender.invia(PacketHeader::cursorDatagram(record), to);
    sender.invia(video(3, 0, 1), to);
    ASSERT_TRUE(aspetta([&] { return frames == 1; }));
    EXPECT_EQ(cursors, 1);
    EXPECT_EQ(harness.reassembler.totalFramesEmitted(), 1);
}

} // namespace
} // namespace orvanto
