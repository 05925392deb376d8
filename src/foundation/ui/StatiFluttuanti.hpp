#pragma once

class QWidget;

namespace orvanto {

// Asks the window manager to keep a floating window on every desktop and out
// of task bars and pagers (Qt marks a stay-on-top window ABOVE only). Goes on
// the unmapped window, whose states Qt merges with its own when it maps it;
// asked again before each mapping, since a window manager may drop the states
// of a withdrawn window. Nothing off X.
void statiFluttuanti(QWidget& finestra);

} // namespace orvanto
