#pragma once

#include "foundation/L10n.hpp"

#include <QString>

#include <string_view>

namespace orvanto {

// The texts of the guide's views, as Qt strings: a key's text (the key
// itself when the tables lack it), and the same filled with arguments.
QString L(std::string_view chiave);
QString Lf(std::string_view chiave, const L10n::Arguments& argomenti);

} // namespace orvanto
