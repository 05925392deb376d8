#pragma once

#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/Clock.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace orvanto {

// One frame number seen in the loss window.
struct FrameLossInfo {
    Clock::TimePoint primaVista;
    int pacchettiAttesi = 0;    // as the latest datagram's header said
    int pacchettiRicevuti = 0;  // distinct packet indices
    // Bit i of word i/64: packet index i arrived.
    std::vector<std::uint64_t> maschera;

    bool isComplete() const { return pacchettiAttesi >= 1 && pacchettiRicevuti >= pacchettiAttesi; }
    // Sets the index's bit; whether it was clear before.
    bool markPacket(std::uint16_t index);
};

// The frames whose video datagrams arrived in the last 2 s, from which the
// receiver reports the share of lost frames to the sender. Not locked: the
// owner guards it.
class LossWindow {
public:
    // More frames than a stream shows in 2 s; beyond it the lowest-numbered
    // entry makes room.
    static constexpr std::size_t maxEntries = 4096;
    static constexpr std::uint32_t restartDistance = 1001;

    struct Restart {
        std::uint32_t frameID;
        std::uint32_t previousMax;
    };

    explicit LossWindow(Clock& clock) : clock_(clock) {}
    // It keeps an iterator into its own entries.
    LossWindow(const LossWindow&) = delete;
    LossWindow& operator=(const LossWindow&) = delete;

    // A video datagram's header (heartbeats, acknowledgements and cursor
    // datagrams are passed over). A frame number at least 1001 below the
    // window's lowest empties it first: the sender has restarted its
    // numbering, as the answer says. `now`: when it was read; it never goes
    // back from one call to the next.
    std::optional<Restart> noteVideoPacket(const PacketHeader& header, Clock::TimePoint now);

    // Lost frames among those old enough to judge (0.3 s), in percent; 0
    // with fewer than 2 frames or no video for more than 1 s.
    float lossPercent();

    std::size_t size() const { return frames_.size(); }
    std::optional<std::uint32_t> minFrameID() const;
    std::optional<std::uint32_t> maxFrameID() const;
    const FrameLossInfo* frame(std::uint32_t frameID) const;
    // Entries that made room for newer ones, since creation.
    std::uint64_t evicted() const { return evicted_; }

private:
    struct Voce {
        FrameLossInfo info;
        std::uint64_t numero;  // of its first sight
    };
    // First sights in arrival order, hence by time: the old entries are a
    // prefix, whatever their frame numbers. The sight of an entry that made
    // room stays until it ages out or the queue is tidied.
    struct Vista {
        Clock::TimePoint primaVista;
        std::uint32_t frameID;
        std::uint64_t numero;
    };

    // Entries leave only once the lowest-numbered one is older than 2 s.
    void prune(Clock::TimePoint now);
    bool viva(const Vista& vista) const;

    Clock& clock_;
    std::map<std::uint32_t, Voce> frames_;
    // The entry the latest datagram went to; end() once any entry has left.
    std::map<std::uint32_t, Voce>::iterator ultimo_ = frames_.end();
    std::deque<Vista> viste_;
    std::uint64_t prossimoNumero_ = 0;
    std::optional<Clock::TimePoint> ultimoPacchettoVideo_;
    std::uint64_t evicted_ = 0;
};

} // namespace orvanto
