#pragma once

#include "app/screenshots/Riprese.hpp"

#include <vector>

namespace orvanto {

// The quick picker of file destinations and the start window's
// file-transfer row, each in every state it shows.
std::vector<Ripresa> ripreseSceltaFile();

} // namespace orvanto
