#pragma once

#include <cstdint>
#include <string>

// The receiver pipeline's settings, each read afresh when asked (the port
// is fixed): environment variable first, then the settings suite, then the
// default.
namespace orvanto::ReceiverConfig {

struct Size {
    double width;
    double height;
    bool operator==(const Size&) const = default;
};

// ORVANTO_LISTEN_IP, "receiver.listenIP"; "0.0.0.0".
std::string listenIP();
// The stream's video port, 5000.
std::uint16_t listenPort();
// ORVANTO_FRAME_TIMEOUT, "receiver.frameTimeoutMs"; 250. Held between the
// two limits below, the correction logged once per value: at 0 or less
// every frame of more than one datagram would be dropped, and past a few
// seconds a lost datagram would hold its frame long after the loss is seen.
int frameTimeoutMs();
inline constexpr int frameTimeoutMinMs = 50;
inline constexpr int frameTimeoutMaxMs = 2000;
// ORVANTO_WINDOWED, "receiver.windowed"; false.
bool windowed();
// The window's size in points when windowed.
inline constexpr Size windowSize{1024, 576};
// ORVANTO_SENDER_TIMEOUT only, a decimal number of seconds; 60 when absent,
// not a number, or not above 0.
double senderTimeoutSec();

} // namespace orvanto::ReceiverConfig
