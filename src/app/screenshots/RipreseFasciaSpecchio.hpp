#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The start window's mirroring band: no device, one, three with one being
// mirrored, its permission light and the popover it opens; each on an
// engine fed by hand, on a clock that moves only when told.
std::vector<Ripresa> ripreseFasciaSpecchio();

} // namespace orvanto
