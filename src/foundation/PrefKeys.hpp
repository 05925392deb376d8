#pragma once

#include <string_view>

// Keys of the sender's and receiver's basic settings in the settings suite.
namespace orvanto::PrefKeys {

inline constexpr std::string_view fps = "sender.fps";
inline constexpr std::string_view bitrate = "sender.bitrate";
inline constexpr std::string_view bitrateMax = "sender.bitrate.max";
inline constexpr std::string_view gop = "sender.gop";
inline constexpr std::string_view queueDepth = "sender.queueDepth";
inline constexpr std::string_view sourceIP = "sender.sourceIP";
inline constexpr std::string_view destIP = "sender.destIP";
inline constexpr std::string_view listenIP = "receiver.listenIP";
inline constexpr std::string_view frameTimeoutMs = "receiver.frameTimeoutMs";
inline constexpr std::string_view windowed = "receiver.windowed";

} // namespace orvanto::PrefKeys
