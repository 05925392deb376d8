#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The mirror window over a made-up capture source: a notch, an island, a
// home button, an iPad held sideways, a 16:9 capture adapter, and the
// waiting, ghost and unreadable states.
std::vector<Ripresa> ripreseSpecchio();

} // namespace orvanto
