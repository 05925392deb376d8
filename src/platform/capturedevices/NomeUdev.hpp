#pragma once

#include <string>

namespace orvanto {

// A text udev read from a device (a name, a serial): without control or
// invisible characters and cut to 60 characters, so that what a device says
// of itself can neither steer a log nor crowd a window. Empty for null.
std::string nomeUdev(const char* testo);

} // namespace orvanto
