#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The start window's extended-screen row: off, two screens with one in use,
// a device coming back after sleep, and its permission light with the
// popover it opens; each on a scripted engine on a clock that moves only
// when told.
std::vector<Ripresa> ripreseRigaSchermo();

} // namespace orvanto
