#include "receiver/pipeline/ReceiverConfig.hpp"

#include "foundation/PreferencesStore.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace orvanto::ReceiverConfig {

std::string listenIP() { return PreferencesStore::string("ORVANTO_LISTEN_IP", "receiver.listenIP", "0.0.0.0"); }

std::uint16_t listenPort() { return OrvantoConstants::videoPort; }

int frameTimeoutMs() {
    const std::int64_t value = PreferencesStore::integer("ORVANTO_FRAME_TIMEOUT", "receiver.frameTimeoutMs", 250);
    const std::int64_t clamped = std::clamp<std::int64_t>(value, frameTimeoutMinMs, frameTimeoutMaxMs);
    // Read at every start: each value out of range is reported once.
    static std::atomic<std::int64_t> reported{std::numeric_limits<std::int64_t>::min()};
    if (clamped != value && reported.exchange(value) != value)
        Log::line("ReceiverConfig", "⚠️ Frame timeout di " + std::to_string(value) + " ms fuori dai limiti (" +
                                        std::to_string(frameTimeoutMinMs) + "–" +
                                        std::to_string(frameTimeoutMaxMs) + " ms): uso " +
                                        std::to_string(clamped) + " ms");
    return static_cast<int>(clamped);
}

bool windowed() { return PreferencesStore::boolean("ORVANTO_WINDOWED", "receiver.windowed", false); }

double senderTimeoutSec() {
    constexpr double fallback = 60;
    const char* text = std::getenv("ORVANTO_SENDER_TIMEOUT");
    if (!text) return fallback;
    const std::string_view value(text);
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || !std::isfinite(seconds) ||
        seconds <= 0)
        return fallback;
    return seconds;
}

} // namespace orvanto::ReceiverConfig
