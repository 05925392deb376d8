#include "sender/pipeline/PacketFramer.hpp"

#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/log/Log.hpp"
#include "sender/pipeline/RiservaDatagrammi.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

namespace orvanto {
namespace {

constexpr std::size_t header = OrvantoConstants::headerSize;
constexpr std::size_t payload = OrvantoConstants::maxPayload;
constexpr auto statInterval = std::chrono::seconds(10);

} // namespace

PacketFramer::PacketFramer(Clock& clock) : clock_(clock), lastStatLog_(clock.now()) {}

void PacketFramer::packetize(std::span<const std::uint8_t> frame, bool isKeyframe) {
    const std::uint32_t frameID = nextFrameID++;
    tracciaFotogramma(TracciaFotogrammi::Tappa::encodeOut, frameID);
    const std::size_t count = (frame.size() + payload - 1) / payload;
    const std::size_t n = std::max<std::size_t>(count, 1);
    if (count > maxFragments) {
        Log::line("PacketFramer", "⚠️  Frame " + std::to_string(frameID) + " troppo grande: " +
                                      std::to_string(frame.size()) + " bytes → " + std::to_string(n) + " packets > " +
                                      std::to_string(maxFragments) + ". Drop.");
        return;
    }

    buffers_.clear();
    RiservaDatagrammi::condivisa().prendi(n, buffers_);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t start = i * payload;
        const std::size_t length = std::min(frame.size(), start + payload) - std::min(frame.size(), start);
        const bool last = i == n - 1;
        const PacketHeader head(frameID, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(n), isKeyframe,
                                last, i == 0 && isKeyframe);
        std::array<std::uint8_t, header> testa;
        head.write(testa);
        Datagram datagram = std::move(buffers_[i]);
        datagram.assign(testa.begin(), testa.end());
        datagram.insert(datagram.end(), frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), start)),
                        frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), start) + length));
        const auto size = static_cast<std::int64_t>(datagram.size());
        if (packetHandler) packetHandler(std::move(datagram), frameID, isKeyframe);
        ++totalPacketsEmitted_;
        totalBytesEmitted_ += size;
        ++packetsInWindow_;
        bytesInWindow_ += size;
    }

    const auto now = clock_.now();
    if (now - lastStatLog_ < statInterval) return;
    const double elapsed = std::chrono::duration<double>(now - lastStatLog_).count();
    char text[256];
    std::snprintf(text, sizeof text, "📡 %.0f pkt/s · %.0f kbps · totale=%lld packets, %lld KB",
                  static_cast<double>(packetsInWindow_) / elapsed,
                  static_cast<double>(bytesInWindow_) * 8 / elapsed / 1000,
                  static_cast<long long>(totalPacketsEmitted_), static_cast<long long>(totalBytesEmitted_ / 1024));
    Log::line("PacketFramer", text);
    packetsInWindow_ = 0;
    bytesInWindow_ = 0;
    lastStatLog_ = now;
}

} // namespace orvanto
