#pragma once

// Test helper: a bare receiver for tests of the sender that read every
// frame themselves (the receiver role itself is ReceiverEngine). Its packet
// handler sends cursor datagrams aside and every other one to the
// reassembler; every 0.8 s it acknowledges with the loss share,
// and when the reassembler drops frames it asks for a keyframe (only while
// the loss is below 5 %, at most once per 0.5 s). Tests that include it link
// orvanto_receiver.

#include "foundation/stream/CursorOverlayConfig.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"
#include "receiver/pipeline/PacketReassembler.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace orvanto {

class ReceiverHarness {
    // First: what the public members below are built with.
    WorkQueue& main_;
    Clock& clock_;

public:
    static constexpr auto ackInterval = std::chrono::milliseconds(800);
    static constexpr auto keyframeInterval = std::chrono::milliseconds(500);
    static constexpr float keyframeLossLimit = 5;

    // `ambiente` gives the receiver its clock and main queue; the timer runs there.
    ReceiverHarness(UDPReceiver::Ambiente ambiente, int frameTimeoutMs)
        : main_(*ambiente.mainQueue),
          clock_(ambiente.clock ? *ambiente.clock : Clock::steady()),
          receiver(UDPReceiver::create(std::move(ambiente))),
          reassembler(frameTimeoutMs, clock_) {
        reassembler.onFotogrammiScartati = [this](int) {
            ++dropReports;
            requestKeyframe();
        };
    }
    ~ReceiverHarness() { stop(); }
    ReceiverHarness(const ReceiverHarness&) = delete;
    ReceiverHarness& operator=(const ReceiverHarness&) = delete;

    // On the receive queue, for cursor datagrams while the overlay is on.
    std::function<void(std::span<const std::uint8_t>)> onCursor;
    // Every acknowledgement and keyframe request sent to a known sender, on
    // the thread that sent it.
    std::function<void(const PacketHeader::Wire&)> onSent;

    void start(const std::string& address, std::uint16_t port) {
        receiver->start(address, port, [this](std::span<const std::uint8_t> datagram) {
            const auto header = PacketHeader::fromData(datagram);
            if (header && header->isCursor()) {
                if (CursorOverlayConfig::isEnabled() && onCursor) onCursor(datagram);
                return;
            }
            reassembler.ingest(datagram);
        });
        ackTimer_.emplace(main_, ackInterval, [this] { send(PacketHeader::ack(false, receiver->lossPercent())); });
    }

    // Stops reading, then forgets what the reassembler held.
    void stop() {
        ackTimer_.reset();
        receiver->stop();
        reassembler.reset();
    }

    std::shared_ptr<UDPReceiver> receiver;
    PacketReassembler reassembler;
    std::atomic<int> keyframeRequests{0};
    // Calls of the reassembler's report of dropped frames.
    std::atomic<int> dropReports{0};

private:
    void send(const PacketHeader::Wire& datagram) {
        if (!receiver->sender()) return;
        receiver->sendToSender(datagram);
        if (onSent) onSent(datagram);
    }

    void requestKeyframe() {
        const float loss = receiver->lossPercent();
        if (loss >= keyframeLossLimit) return;
        int count = 0;
        {
            std::lock_guard guard(keyframeLock_);
            const auto now = clock_.now();
            if (lastKeyframeRequest_ && now - *lastKeyframeRequest_ < keyframeInterval) return;
            lastKeyframeRequest_ = now;
            count = ++keyframeRequests;
        }
        send(PacketHeader::ack(true, loss));
        if (count == 1 || count % 10 == 0)
            Log::line("ReceiverEngine", "🔑 chiesto un keyframe al Mac principale (fotogrammi incompleti) — richiesta n. " +
                                            std::to_string(count));
    }

    std::optional<DispatchTimer> ackTimer_;
    std::mutex keyframeLock_;
    std::optional<Clock::TimePoint> lastKeyframeRequest_;
};

} // namespace orvanto
