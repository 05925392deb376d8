#pragma once

#include <chrono>

namespace orvanto {

// The audio path's time in seconds: steady, never the wall clock.
inline double secondiFermi() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace orvanto
