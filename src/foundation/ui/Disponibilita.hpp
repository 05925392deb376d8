#pragma once

class QAction;
class QWidget;

namespace orvanto::Disponibilita {

// The control of a feature not built yet shows disabled, its tooltip saying
// so; the control of a built one is left as it is. A menu shows the tooltip
// only once told to (QMenu::setToolTipsVisible).
void segna(QAction& voce, bool disponibile);
void segna(QWidget& controllo, bool disponibile);

} // namespace orvanto::Disponibilita
