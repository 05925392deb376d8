#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// STRING, the oldest text type of X selections, is Latin-1.

// The text in Latin-1; none when it is not valid UTF-8 or holds a character
// past U+00FF.
std::optional<std::string> latin1FromUtf8(std::string_view text);

std::string utf8FromLatin1(std::string_view text);

} // namespace orvanto
