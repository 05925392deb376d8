#include "control/ui/TestoPC.hpp"

#include "foundation/L10n.hpp"

namespace orvanto {

QString testoPC(std::string_view key) { return QString::fromStdString(L10n::text(key)); }

} // namespace orvanto
