#pragma once

class QObject;
class QWidget;

namespace orvanto {

// A window the program closes on its own (a session ended, a wait ran out),
// as opposed to one the user closes: whoever watches close events to act on
// the user's wish tells the two apart here. Main thread only.
void chiudiDaSola(QWidget& finestra);

// True while `finestra` handles a close that `chiudiDaSola` started.
bool siChiudeDaSola(const QObject& finestra);

} // namespace orvanto
