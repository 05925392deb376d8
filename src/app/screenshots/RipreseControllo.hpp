#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The control window in each state of its status row, with its code panel,
// warning row and sheet, and the start window's control row: each on an
// engine whose state the scene sets, on a clock that moves only when told.
std::vector<Ripresa> ripreseControllo();

} // namespace orvanto
