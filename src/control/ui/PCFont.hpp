#pragma once

class QFont;

// The fonts of the pairing and control windows, each made on first use and
// shared for the life of the process. Sizes are points of our layouts.
namespace orvanto::PCFont {

const QFont& title();         // system, 22, semibold
const QFont& body();          // system, 13
const QFont& digit();         // digits of the confirmation code: 40, semibold, equal digit widths
const QFont& counter();       // the status row's counter: 17, semibold, equal digit widths
const QFont& subject();       // system, 13, semibold
const QFont& role();          // system, 11
const QFont& hint();          // system, 11
const QFont& sectionHeader(); // system, 11, semibold
const QFont& button();        // system, 12
const QFont& detail();        // system, 11.5
const QFont& bandTitle();     // system, 12.5, semibold
const QFont& pill();          // system, 10.5, medium
const QFont& log();           // fixed pitch, 11

} // namespace orvanto::PCFont
