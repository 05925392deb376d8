#pragma once

#include <string_view>

// A once-per-process log: code that takes an unusual branch on every call
// (a missing symbol, a degraded path) says so one time, not on every frame.
namespace orvanto::Scorta {

// Writes `text` to the application's log the first time this process sees
// it; later calls with the same text are silent. Safe from any thread.
void registra(std::string_view text);

} // namespace orvanto::Scorta
