#pragma once

#include <optional>
#include <string_view>

// The process-wide switch of the pointer channel (ORVANTO_CURSOR_OVERLAY).
namespace orvanto::CursorOverlayConfig {

// Read from the environment at the first call and kept for the process:
// capture, sender and receiver must agree for the whole run.
bool isEnabled();

// The rule behind isEnabled for one value of the variable (none: unset).
bool enabledBy(std::optional<std::string_view> value);

} // namespace orvanto::CursorOverlayConfig
