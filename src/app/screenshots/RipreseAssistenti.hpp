#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The assistants window, one picture per section, with a home of its own
// holding one AI client whose entry needs an update, a few permissions and
// a short activity log.
std::vector<Ripresa> ripreseAssistenti();

} // namespace orvanto
