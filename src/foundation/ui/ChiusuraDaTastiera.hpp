#pragma once

class QWidget;

namespace orvanto {

// Escape and Ctrl+W close `finestra`, as they close a desktop's own
// information windows.
void chiudiDaTastiera(QWidget& finestra);

} // namespace orvanto
