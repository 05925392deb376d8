#include "foundation/ui/ChiusuraDaTastiera.hpp"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace orvanto {

void chiudiDaTastiera(QWidget& finestra) {
    for (const QKeySequence& tasto : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* scorciatoia = new QShortcut(tasto, &finestra);
        QObject::connect(scorciatoia, &QShortcut::activated, &finestra, &QWidget::close);
    }
}

} // namespace orvanto
