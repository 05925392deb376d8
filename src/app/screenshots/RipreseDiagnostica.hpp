#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The diagnostics panel, and the guide's feedback form, contact rows and
// QR popup.
std::vector<Ripresa> ripreseDiagnostica();

} // namespace orvanto
