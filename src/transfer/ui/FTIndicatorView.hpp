#pragma once

#include "control/ui/PCIndicatorView.hpp"

namespace orvanto {

// The status row's indicator: the pairing windows' one, whose `setCurrent`,
// `current()`, `Dot{color, halo}` and `Symbol{name, tint}` draw a dot or a
// tinted symbol and redraw it for light and dark.
using FTIndicatorView = PCIndicatorView;

} // namespace orvanto
