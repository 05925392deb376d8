#pragma once

class QFont;

// The fonts of the file-transfer windows, each made on first use and shared
// for the life of the process. Sizes are points of our layouts.
namespace orvanto::FTFont {

const QFont& title();          // system, 22, semibold
const QFont& body();           // system, 13
const QFont& measure();        // the status row's speed: 20, semibold, equal digit widths
const QFont& measureCaption(); // system, 10
const QFont& subject();        // system, 13, semibold
const QFont& transport();      // system, 11
const QFont& sectionHeader();  // system, 11, semibold
const QFont& logName();        // system, 12
const QFont& figures();        // details of log rows and strips: 10.5, equal digit widths
const QFont& small();          // system, 11
const QFont& dropTitle();      // system, 13, semibold

} // namespace orvanto::FTFont
