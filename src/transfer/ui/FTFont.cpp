#include "transfer/ui/FTFont.hpp"

#include "foundation/ui/Caratteri.hpp"

#include <QFont>

namespace orvanto::FTFont {

const QFont& title() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(22, QFont::DemiBold); });
}
const QFont& body() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(13); });
}
const QFont& measure() {
    return Caratteri::unaVolta([] { return Caratteri::cifreFisse(20, QFont::DemiBold); });
}
const QFont& measureCaption() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(10); });
}
const QFont& subject() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(13, QFont::DemiBold); });
}
const QFont& transport() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(11); });
}
const QFont& sectionHeader() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(11, QFont::DemiBold); });
}
const QFont& logName() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(12); });
}
const QFont& figures() {
    return Caratteri::unaVolta([] { return Caratteri::cifreFisse(10.5); });
}
const QFont& small() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(11); });
}
const QFont& dropTitle() {
    return Caratteri::unaVolta([] { return Caratteri::sistema(13, QFont::DemiBold); });
}

} // namespace orvanto::FTFont
