#pragma once

#include "foundation/stream/OrvantoConstants.hpp"
#include "platform/dispatch/Clock.hpp"
#include "receiver/pipeline/NotiziaStatistica.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

// Rebuilds the sender's frames from their datagrams: keeps each frame's
// packets until all have arrived, joins them in index order and hands the
// frame on; refuses packets of frames not newer than the last delivered one,
// counts duplicates, and drops frames still incomplete after the time-out,
// telling its owner how many so that it can ask for a keyframe. A sender that
// restarts its numbering (a frame 1001 or more behind the last delivered
// one, or a keyframe more than 64 behind) starts it afresh.
//
// What a peer sends never grows it without bound: payloads, packet counts,
// pending frames and buffered bytes have caps, and what passes one is
// dropped and counted.
//
// Not locked: ingest and reset run on one thread at a time (the receive
// queue); the counters may be read from any thread.
class PacketReassembler {
public:
    // The frame's bytes (valid during the call), its keyframe flag and number.
    using FrameHandler = std::function<void(std::span<const std::uint8_t> frame, bool isKeyframe, std::uint32_t frameID)>;

    // What one datagram the receiver reads (16384 bytes) carries after the header.
    static constexpr std::size_t maxPayload = 16384 - OrvantoConstants::headerSize;
    // Packets of a 32 MiB frame at the sender's 1432 bytes each.
    static constexpr std::uint16_t maxPacketCount =
        (32 * 1024 * 1024 + OrvantoConstants::maxPayload - 1) / OrvantoConstants::maxPayload;
    static constexpr std::size_t maxPendingFrames = 64;
    static constexpr std::size_t maxBufferedBytes = 64 * 1024 * 1024;
    static constexpr std::int32_t restartDistance = 1001;
    static constexpr std::int32_t keyframeRestartDistance = 64;
    // How long, after a keyframe asked for was taken behind the numbering,
    // frames numbered past where that numbering had got are refused.
    static constexpr Clock::Duration recintoDurata = std::chrono::seconds(2);

    explicit PacketReassembler(int frameTimeoutMs, Clock& clock = Clock::steady());
    ~PacketReassembler();
    PacketReassembler(const PacketReassembler&) = delete;
    PacketReassembler& operator=(const PacketReassembler&) = delete;

    // Set by the owner before the first datagram; both run inside ingest.
    FrameHandler frameHandler;
    std::function<void(int)> onFotogrammiScartati;

    void ingest(std::span<const std::uint8_t> datagram);
    // A keyframe was asked for to mend a picture that did not decode whole:
    // the next keyframe is taken whatever its number, since the frames
    // numbered past it may be what broke the picture, and the numbering
    // goes on from it. Frames numbered past where the broken numbering had
    // got are theirs too: refused until the numbering from the keyframe gets
    // there, for at most `recintoDurata`. Any thread.
    void accettaKeyframeChiesto() { keyframeChiesto_ = true; }
    // Asked for and not come yet. Any thread.
    bool keyframeAtteso() const { return keyframeChiesto_; }
    // Forgets the last delivered frame and every pending one, as for a
    // restarted sender; the pipeline's stop calls it while nothing ingests.
    void reset();

    std::int64_t totalFramesEmitted() const { return totalFramesEmitted_; }
    std::int64_t totalKeyframesEmitted() const { return totalKeyframesEmitted_; }
    std::int64_t totalBytesEmitted() const { return totalBytesEmitted_; }
    // Frames dropped incomplete: by the time-out, or to make room.
    std::int64_t totalFramesDropped() const { return totalFramesDropped_; }
    std::int64_t totalDuplicatePackets() const { return totalDuplicatePackets_; }
    std::int64_t totalLatePackets() const { return totalLatePackets_; }
    // Datagrams refused for a payload or packet count past the caps.
    std::int64_t totalOversizePackets() const { return totalOversizePackets_; }

    // On the ingesting thread only.
    std::size_t pendingCount() const { return pendingFrames_.size(); }
    std::size_t bufferedBytes() const { return bufferedBytes_; }
    std::optional<std::uint32_t> lastEmittedFrameID() const { return lastEmittedFrameID_; }

    // One frame being collected: its payloads in arrival order, one after
    // the other, and where each lies.
    struct PendingFrame {
        struct Chunk {
            std::uint16_t index;
            std::uint32_t offset;
            std::uint32_t length;
        };
        std::uint32_t frameID = 0;
        std::uint16_t totalPackets = 0;  // as the first datagram announced
        bool isKeyframe = false;         // the first datagram's flag
        Clock::TimePoint firstSeenAt;
        std::vector<std::uint8_t> data;
        std::vector<Chunk> chunks;
        std::vector<std::uint64_t> held;  // bit i: packet index i is in
        int receivedCount = 0;
        bool inOrder = true;  // indices came as 0, 1, 2...: data is the frame
    };

private:
    using Frames = std::map<std::uint32_t, PendingFrame>;
    // A frame's storage goes back for the next one: a keyframe's megabyte
    // is not allocated and faulted in afresh at every frame. What is kept
    // is bounded whatever the peer sends.
    static constexpr std::size_t maxSpare = 2;
    static constexpr std::size_t maxSpareBytes = 4 * 1024 * 1024;

    // Inserted, empty but for the storage it may reuse.
    PendingFrame& newFrame(std::uint32_t frameID);
    // Out of the pending frames, its storage kept for the next one.
    void forget(Frames::iterator which);
    void add(PendingFrame& frame, std::uint16_t index, std::span<const std::uint8_t> payload);
    void emitFrame(PendingFrame& frame);
    void emit(std::span<const std::uint8_t> bytes, bool isKeyframe, std::uint32_t frameID);
    bool makeRoom(std::uint32_t keep, std::size_t bytes, int& dropped);
    void drop(Frames::iterator which, int& dropped);
    void purgeExpired(Clock::TimePoint now, int dropped);
    void logStatsIfDue(Clock::TimePoint now);

    Clock& clock_;
    const Clock::Duration frameTimeout_;
    Frames pendingFrames_;
    std::vector<Frames::node_type> spare_;
    std::size_t bufferedBytes_ = 0;
    std::optional<std::uint32_t> lastEmittedFrameID_;
    // Where the numbering that broke the picture had got, and since when.
    std::optional<std::uint32_t> recinto_;
    Clock::TimePoint recintoDa_;
    std::atomic<bool> keyframeChiesto_{false};
    std::vector<std::uint8_t> joined_;

    std::atomic<std::int64_t> totalFramesEmitted_{0};
    std::atomic<std::int64_t> totalKeyframesEmitted_{0};
    std::atomic<std::int64_t> totalFramesDropped_{0};
    std::atomic<std::int64_t> totalDuplicatePackets_{0};
    std::atomic<std::int64_t> totalLatePackets_{0};
    std::atomic<std::int64_t> totalBytesEmitted_{0};
    std::atomic<std::int64_t> totalOversizePackets_{0};
    Clock::TimePoint lastStatLog_;
    std::int64_t framesInWindow_ = 0;
    std::int64_t keyframesInWindow_ = 0;
    std::int64_t droppedInWindow_ = 0;
    NotiziaStatistica statisticheScritte_;
};

} // namespace orvanto
