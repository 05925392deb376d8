#pragma once

#include <functional>

class QWidget;

namespace orvanto {

// Escape and Ctrl+W close `finestra`, as they close a desktop's own
// information windows. `esc`, when given, is asked first on Escape: while
// the window holds a question, Escape answers it (true) and the window stays.
void chiudiDaTastiera(QWidget& finestra, std::function<bool()> esc = {});

} // namespace orvanto
