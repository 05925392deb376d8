#pragma once

#include "foundation/L10n.hpp"

#include <QString>
#include <string>
#include <string_view>

namespace orvanto {

// A file-transfer text as the windows show it; with its placeholders
// filled from `argomenti`, which are only ever written.
QString testoVisteFT(std::string_view chiave);
QString testoVisteFT(std::string_view chiave, const L10n::Arguments& argomenti);
// Text from outside (a computer's or a file's name, a reason) as it may be
// shown: without controls and invisible characters.
QString daFuori(const std::string& testo);

} // namespace orvanto
