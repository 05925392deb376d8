#pragma once

#include <QColor>

class QPalette;

namespace orvanto {

// The tone of a log line.
enum class PCLogTone { normal, warning, bad };

// The text colour of a line of that tone for a palette, resolved at each
// call: a line coloured before a switch to dark keeps its colour until it is
// coloured again.
QColor color(PCLogTone tone, const QPalette& palette);

} // namespace orvanto
