#include "control/ui/PCFont.hpp"

#include "foundation/ui/Caratteri.hpp"

#include <QFont>

namespace orvanto::PCFont {

const QFont& title() { return Caratteri::unaVolta([] { return Caratteri::sistema(22, QFont::DemiBold); }); }
const QFont& body() { return Caratteri::unaVolta([] { return Caratteri::sistema(13); }); }
const QFont& digit() { return Caratteri::unaVolta([] { return Caratteri::cifreFisse(40, QFont::DemiBold); }); }
const QFont& counter() { return Caratteri::unaVolta([] { return Caratteri::cifreFisse(17, QFont::DemiBold); }); }
const QFont& subject() { return Caratteri::unaVolta([] { return Caratteri::sistema(13, QFont::DemiBold); }); }
const QFont& role() { return Caratteri::unaVolta([] { return Caratteri::sistema(11); }); }
const QFont& hint() { return Caratteri::unaVolta([] { return Caratteri::sistema(11); }); }
const QFont& sectionHeader() { return Caratteri::unaVolta([] { return Caratteri::sistema(11, QFont::DemiBold); }); }
const QFont& button() { return Caratteri::unaVolta([] { return Caratteri::sistema(12); }); }
const QFont& detail() { return Caratteri::unaVolta([] { return Caratteri::sistema(11.5); }); }
const QFont& bandTitle() { return Caratteri::unaVolta([] { return Caratteri::sistema(12.5, QFont::DemiBold); }); }
const QFont& pill() { return Caratteri::unaVolta([] { return Caratteri::sistema(10.5, QFont::Medium); }); }
const QFont& log() { return Caratteri::unaVolta([] { return Caratteri::fisso(11); }); }

} // namespace orvanto::PCFont
