#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The guide window with the application's own texts: the manual at a topic,
// the wizard at its second step, and a search.
std::vector<Ripresa> ripreseGuida();

} // namespace orvanto
