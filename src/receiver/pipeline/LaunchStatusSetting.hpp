#pragma once

#include <string_view>

// The receiving computer's stay-awake setting: read where there are no
// windows (the engine, when a stream starts) and shown by the self-check
// window and the screen settings.
namespace orvanto::LaunchStatusSetting {

inline constexpr std::string_view preventStandbyKey = "receiver.preventStandby";

// On when nothing or no Boolean is stored, and always in the receiver-only
// edition.
bool preventStandbyEnabled();

} // namespace orvanto::LaunchStatusSetting
