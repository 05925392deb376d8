#pragma once

#include <string>

namespace orvanto {

// A number as the log lines have always shown it, with a decimal point even
// when whole: "1.0", "2.5", "0.333333".
std::string decimale(double valore);

} // namespace orvanto
