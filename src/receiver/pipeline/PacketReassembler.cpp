#include "receiver/pipeline/PacketReassembler.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t reservaMassima = PacketReassembler::maxBufferedBytes / PacketReassembler::maxPendingFrames;

void logReassembler(const std::string& message) { Log::line("PacketReassembler", message); }

bool held(const PacketReassembler::PendingFrame& frame, std::uint16_t index) {
    return (frame.held[index / 64] >> (index % 64)) & 1;
}

} // namespace

PacketReassembler::PacketReassembler(int frameTimeoutMs, Clock& clock)
    : clock_(clock), frameTimeout_(std::chrono::milliseconds(frameTimeoutMs)), lastStatLog_(clock.now()) {}

PacketReassembler::~PacketReassembler() = default;

void PacketReassembler::ingest(std::span<const std::uint8_t> datagram) {
    const auto header = PacketHeader::fromData(datagram);
    if (!header || header->isKeepalive() || header->isCursor()) return;
    // Acknowledgements fail here too: their packet count is 0.
    if (header->totalPackets == 0 || header->packetIndex >= header->totalPackets ||
        datagram.size() <= OrvantoConstants::headerSize)
        return;
    const auto payload = datagram.subspan(OrvantoConstants::headerSize);
    if (payload.size() > maxPayload || header->totalPackets > maxPacketCount) {
        ++totalOversizePackets_;
        return;
    }
    const std::uint32_t frameID = header->frameID;
    // One clock read serves the frame's first sight, the purge and the statistics.
    const auto now = clock_.now();

    if (lastEmittedFrameID_) {
        // Signed and wrapping: frame numbers go round 2^32 without turning late.
        const auto distance = static_cast<std::int32_t>(frameID - *lastEmittedFrameID_);
        const bool chiesto = distance <= 0 && header->isKeyframe() && keyframeChiesto_;
        if (distance <= -restartDistance || (header->isKeyframe() && distance < -keyframeRestartDistance) || chiesto) {
            logReassembler(chiesto ? "🔑 Keyframe chiesto, numerato " + std::to_string(frameID) + " (ultimo consegnato " +
                                         std::to_string(*lastEmittedFrameID_) + "): lo prendo e la numerazione riparte da lì"
                                   : "ℹ️ Numerazione dei fotogrammi ripartita da " + std::to_string(frameID) +
                                         " (ultimo consegnato " + std::to_string(*lastEmittedFrameID_) + ") — riparto da capo");
            recinto_.reset();
            if (chiesto) {
                recinto_ = *lastEmittedFrameID_;
                recintoDa_ = now;
            }
            pendingFrames_.clear();
            bufferedBytes_ = 0;
            lastEmittedFrameID_.reset();
        } else if (distance <= 0) {
            ++totalLatePackets_;
            return;
        }
    }
    if (recinto_ && static_cast<std::int32_t>(frameID - *recinto_) > 0) {
        if (now - recintoDa_ < recintoDurata) {
            ++totalLatePackets_;
            return;
        }
        recinto_.reset();
    }

    int dropped = 0;
    if (auto found = pendingFrames_.find(frameID); found != pendingFrames_.end()) {
        PendingFrame& frame = found->second;
        if (frame.totalPackets != header->totalPackets) return;
        if (held(frame, header->packetIndex)) {
            ++totalDuplicatePackets_;
            return;
        }
        if (!makeRoom(frameID, payload.size(), dropped)) {
            drop(found, dropped);
        } else {
            add(frame, header->packetIndex, payload);
            if (frame.receivedCount == frame.totalPackets) {
                emitFrame(frame);
                forget(found);
            }
        }
    } else if (header->totalPackets == 1) {
        // Never stored: delivered as it came.
        emit(payload, header->isKeyframe(), frameID);
    } else {
        if (pendingFrames_.size() >= maxPendingFrames) {
            const auto oldest = std::min_element(pendingFrames_.begin(), pendingFrames_.end(), [](const auto& a, const auto& b) {
                return a.second.firstSeenAt < b.second.firstSeenAt;
            });
            drop(oldest, dropped);
        }
        if (makeRoom(frameID, payload.size(), dropped)) {
            PendingFrame& frame = newFrame(frameID);
            frame.frameID = frameID;
            frame.totalPackets = header->totalPackets;
            frame.isKeyframe = header->isKeyframe();
            frame.firstSeenAt = now;
            frame.held.assign((header->totalPackets + 63) / 64, 0);
            // Room for the whole frame at the sender's packet size, joined
            // without growing; what a header claims takes at most a share of
            // the byte cap, so that all pending frames together stay within it.
            const std::size_t attesi =
                std::min<std::size_t>(header->totalPackets, reservaMassima / OrvantoConstants::maxPayload);
            frame.data.reserve(attesi * OrvantoConstants::maxPayload);
            frame.chunks.reserve(attesi);
            add(frame, header->packetIndex, payload);
        }
    }
    purgeExpired(now, dropped);
    logStatsIfDue(now);
}

void PacketReassembler::add(PendingFrame& frame, std::uint16_t index, std::span<const std::uint8_t> payload) {
    frame.held[index / 64] |= std::uint64_t{1} << (index % 64);
    if (index != frame.chunks.size()) frame.inOrder = false;
    frame.chunks.push_back({index, static_cast<std::uint32_t>(frame.data.size()), static_cast<std::uint32_t>(payload.size())});
    frame.data.insert(frame.data.end(), payload.begin(), payload.end());
    bufferedBytes_ += payload.size();
    ++frame.receivedCount;
}

// Room for `bytes` more: the oldest other frames go first; false when even
// alone the frame `keep` would pass the cap.
bool PacketReassembler::makeRoom(std::uint32_t keep, std::size_t bytes, int& dropped) {
    while (bufferedBytes_ + bytes > maxBufferedBytes) {
        auto oldest = pendingFrames_.end();
        for (auto it = pendingFrames_.begin(); it != pendingFrames_.end(); ++it)
            if (it->first != keep && (oldest == pendingFrames_.end() || it->second.firstSeenAt < oldest->second.firstSeenAt))
                oldest = it;
        if (oldest == pendingFrames_.end()) return false;
        drop(oldest, dropped);
    }
    return true;
}

void PacketReassembler::drop(Frames::iterator which, int& dropped) {
    forget(which);
    ++totalFramesDropped_;
    ++droppedInWindow_;
    ++dropped;
}

void PacketReassembler::forget(Frames::iterator which) {
    bufferedBytes_ -= which->second.data.size();
    auto node = pendingFrames_.extract(which);
    if (spare_.size() < maxSpare && node.mapped().data.capacity() <= maxSpareBytes) spare_.push_back(std::move(node));
}

PacketReassembler::PendingFrame& PacketReassembler::newFrame(std::uint32_t frameID) {
    if (spare_.empty()) return pendingFrames_[frameID];
    auto node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = frameID;
    PendingFrame& frame = node.mapped();
    frame.data.clear();
    frame.chunks.clear();
    frame.receivedCount = 0;
    frame.inOrder = true;
    return pendingFrames_.insert(std::move(node)).position->second;
}

void PacketReassembler::emitFrame(PendingFrame& frame) {
    if (frame.inOrder) return emit(frame.data, frame.isKeyframe, frame.frameID);
    std::sort(frame.chunks.begin(), frame.chunks.end(),
              [](const PendingFrame::Chunk& a, const PendingFrame::Chunk& b) { return a.index < b.index; });
    joined_.resize(frame.data.size());
    auto at = joined_.begin();
    for (const auto& chunk : frame.chunks)
        at = std::copy_n(frame.data.begin() + chunk.offset, chunk.length, at);
    emit(joined_, frame.isKeyframe, frame.frameID);
}

void PacketReassembler::emit(std::span<const std::uint8_t> bytes, bool isKeyframe, std::uint32_t frameID) {
    ++totalFramesEmitted_;
    ++framesInWindow_;
    if (isKeyframe) {
        ++totalKeyframesEmitted_;
        ++keyframesInWindow_;
        keyframeChiesto_ = false;
    }
    totalBytesEmitted_ += static_cast<std::int64_t>(bytes.size());
    lastEmittedFrameID_ = frameID;
    if (recinto_ && static_cast<std::int32_t>(frameID - *recinto_) >= 0) recinto_.reset();
    tracciaFotogramma(TracciaFotogrammi::Tappa::riassemblato, frameID);
    if (frameHandler) frameHandler(bytes, isKeyframe, frameID);
}

void PacketReassembler::purgeExpired(Clock::TimePoint now, int dropped) {
    if (!pendingFrames_.empty()) {
        for (auto it = pendingFrames_.begin(); it != pendingFrames_.end();) {
            if (now - it->second.firstSeenAt > frameTimeout_)
                drop(it++, dropped);
            else
                ++it;
        }
    }
    if (dropped > 0 && onFotogrammiScartati) onFotogrammiScartati(dropped);
}

void PacketReassembler::logStatsIfDue(Clock::TimePoint now) {
    const auto elapsed = now - lastStatLog_;
    if (elapsed < 1s) return;
    std::string suffix;
    if (droppedInWindow_ >= 1) {
        const ErrorCode warning = ErrorCode::avvisoFotogrammiIncompleti;
        RiepilogoSessione::condiviso().registraAvviso(warning);
        suffix = " · ⚠️ drop=" + std::to_string(droppedInWindow_) + " [" + std::string(warning.code()) + "]";
    }
    const double frames = static_cast<double>(framesInWindow_) / std::chrono::duration<double>(elapsed).count();
    // A steady stream says nothing new; a drop always does.
    if (statisticheScritte_.nuova({frames}) || !suffix.empty()) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.1f", frames);
        logReassembler("🧩 reasm: " + std::string(rate) + " frames/s · keyframes=" + std::to_string(keyframesInWindow_) +
            " · pending=" + std::to_string(pendingFrames_.size()) + " · totale=" + std::to_string(totalFramesEmitted_) +
            " f, " + std::to_string(totalKeyframesEmitted_) + " kf, " + std::to_string(totalFramesDropped_) +
            " dropped, " + std::to_string(totalDuplicatePackets_) + " dup, " + std::to_string(totalLatePackets_) +
            " late" + suffix);
    }
    framesInWindow_ = 0;
    keyframesInWindow_ = 0;
    droppedInWindow_ = 0;
    lastStatLog_ = now;
}

void PacketReassembler::reset() {
    statisticheScritte_.azzera();
    pendingFrames_.clear();
    spare_.clear();
    bufferedBytes_ = 0;
    lastEmittedFrameID_.reset();
    recinto_.reset();
    keyframeChiesto_ = false;
}

} // namespace orvanto
