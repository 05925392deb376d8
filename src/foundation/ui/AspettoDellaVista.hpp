#pragma once

#include <functional>

class QPalette;
class QWidget;

namespace orvanto {

// Runs drawing work with the colours `vista` resolves to: the closure gets
// the widget's palette (light or dark, as the widget sees it), against which
// the named colours of Colori are resolved. It runs at once and is not kept.
void eseguiConAspettoDellaVista(const QWidget& vista, const std::function<void(const QPalette&)>& disegno);

} // namespace orvanto
