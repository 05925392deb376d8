#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The views of the transfer window, each in every state it can show: the
// status row, the drop box, the progress strip and the received log.
std::vector<Ripresa> ripreseTrasferimento();

} // namespace orvanto
