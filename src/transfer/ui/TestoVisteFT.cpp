#include "transfer/ui/TestoVisteFT.hpp"

#include "foundation/Testo.hpp"
#include "transfer/TestoFT.hpp"

namespace orvanto {

QString testoVisteFT(std::string_view chiave) {
    return QString::fromStdString(testoFT(chiave));
}

QString testoVisteFT(std::string_view chiave, const L10n::Arguments& argomenti) {
    return QString::fromStdString(testoFT(chiave, argomenti));
}

QString daFuori(const std::string& testo) {
    return QString::fromStdString(Testo::perMostrare(testo));
}

} // namespace orvanto
