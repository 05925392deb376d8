#pragma once

#include "foundation/L10n.hpp"

#include <string>
#include <string_view>

namespace orvanto {

// The text of a file-transfer key, or the key when no table has it.
inline std::string testoFT(std::string_view chiave) {
    return L10n::text(chiave);
}
// The same template filled with `argomenti`, which are only ever written, never read as patterns.
inline std::string testoFT(std::string_view chiave, const L10n::Arguments& argomenti) {
    return L10n::format(chiave, argomenti);
}

} // namespace orvanto
