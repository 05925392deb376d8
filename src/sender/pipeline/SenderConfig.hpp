#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "sender/pipeline/Codec.hpp"
#include "sender/pipeline/EncoderProfile.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// The video sender's settings, each read afresh on every call (environment
// variable first, then the stored setting, then the default), the stream's
// constants, the per-session codec and the ladder of capture sizes.
// Safe from any thread.
namespace orvanto::SenderConfig {

std::string srcIP();
std::string destIP();
std::int64_t fps();
std::int64_t gop();
std::int64_t bitrate();
std::int64_t bitrateMax();
std::int64_t bitrateIntel();
std::int64_t bitrateMaxIntel();
std::int64_t gopIntel();
std::int64_t queueDepth();
// ORVANTO_INCLUDE_IDLE counts only when it is exactly "1"; the stored choice
// lives in the application's standard defaults.
bool includeIdle();
// ORVANTO_CODEC ("hevc" or "h264" in any case), else the session's codec,
// else H.264.
Codec codec();

inline constexpr std::uint16_t destPort = OrvantoConstants::videoPort;
inline constexpr std::size_t maxPayload = OrvantoConstants::maxPayload;
// '420v': 8-bit 4:2:0, luma plus interleaved chroma, video range.
inline constexpr std::uint32_t pixelFormat = 875704438;

// A process-wide optional codec, read and written from any thread; one byte,
// so that it stays lock-free with every compiler.
class CodecOpzionale {
public:
    std::optional<Codec> load() const {
        const std::uint8_t value = value_.load();
        if (value == nessuno) return std::nullopt;
        return Codec(static_cast<Codec::Case>(value));
    }
    void store(std::optional<Codec> codec) {
        value_.store(codec ? static_cast<std::uint8_t>(static_cast<Codec::Case>(*codec)) : nessuno);
    }
    CodecOpzionale& operator=(std::optional<Codec> codec) {
        store(codec);
        return *this;
    }
    operator std::optional<Codec>() const { return load(); }

private:
    static constexpr std::uint8_t nessuno = 0xFF;
    std::atomic<std::uint8_t> value_{nessuno};
};

// Set to H.264 by the sender engine for a receiver that cannot decode HEVC
// in hardware, emptied when the session ends.
inline CodecOpzionale codecDiSessione;

// Wi-Fi gets "wifi-tuned", every other link "intel-tuned"; a test frame rate
// (ORVANTO_PROFILE_FPS, 1 to 120) replaces the rate and scales the
// key-frame interval with it.
EncoderProfile profile(NetworkInterfaceKind kind);
// Whether the wired profile runs at 30 fps or less, so that the frame-rate
// popup of a screen stays fixed at 30.
bool cavoLimitaA30();
std::string_view chiaveNotaFotogrammi();

// One rung of the capture-size ladder: the largest capture it allows.
struct Gradino {
    std::int64_t width;
    std::int64_t height;
    bool operator==(const Gradino&) const = default;
};

inline constexpr std::array<Gradino, 5> gradini{{
    {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
    {3840, 2160},
    {3200, 1800},
    {2560, 1440},
    {1920, 1080},
}};

// Only ever moved down the ladder, by the sender engine, when the encoder
// refuses a size; a lower rung stays for the life of the process.
inline std::atomic<std::int64_t> gradinoAttuale{0};

// The rung in force, the last one when the index lies beyond the ladder.
Gradino misuraDelGradino();
// The first rung below the current one that is smaller than the refused size
// in either dimension.
std::optional<std::int64_t> gradinoSotto(std::int64_t width, std::int64_t height);

} // namespace orvanto::SenderConfig
