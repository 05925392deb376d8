#pragma once

#include "foundation/L10n.hpp"

#include <cstdint>
#include <string>

namespace orvanto {

// A byte count as a file size reads: decimal units (1 kB = 1000 bytes), whole
// bytes and kB, one decimal for MB, two from GB, trailing zeros dropped, the
// language's decimal separator: "999 bytes", "1 kB", "1,5 MB".
std::string testoByte(std::int64_t byte);
// The same in the language of `lingua`.
std::string testoByte(std::int64_t byte, const L10n::Tables& lingua);

} // namespace orvanto
