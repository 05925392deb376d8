#pragma once

#include <string>
#include <string_view>

namespace orvanto {

// The text with every ill-formed UTF-8 sequence written as U+FFFD, so that a
// line with a bad byte inside a string still parses.
std::string riparaUTF8(std::string_view testo);

} // namespace orvanto
