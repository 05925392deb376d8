#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The receiver-only edition: its window, waiting and in a session, and the
// dialogs of the prepare-a-stick flow, each reached by driving the flow on
// sticks and copies of its own.
std::vector<Ripresa> ripreseTindro();

} // namespace orvanto
