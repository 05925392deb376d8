#include "foundation/ui/Disponibilita.hpp"

#include "foundation/L10n.hpp"

#include <QAction>
#include <QWidget>

namespace orvanto::Disponibilita {
namespace {

template <class Controllo>
void segnaControllo(Controllo& controllo, bool disponibile) {
    if (disponibile) return;
    controllo.setEnabled(false);
    controllo.setToolTip(QString::fromStdString(L10n::text("common.not_available_yet")));
}

} // namespace

void segna(QAction& voce, bool disponibile) { segnaControllo(voce, disponibile); }

void segna(QWidget& controllo, bool disponibile) { segnaControllo(controllo, disponibile); }

} // namespace orvanto::Disponibilita
