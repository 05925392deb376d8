#include "guide/ui/GDTesti.hpp"

namespace orvanto {

QString L(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

QString Lf(std::string_view chiave, const L10n::Arguments& argomenti) {
    return QString::fromStdString(L10n::format(chiave, argomenti));
}

} // namespace orvanto
