#include "foundation/ui/ChiusuraDaTastiera.hpp"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace orvanto {

void chiudiDaTastiera(QWidget& finestra, std::function<bool()> esc) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &finestra);
    QObject::connect(escape, &QShortcut::activated, &finestra, [&finestra, esc = std::move(esc)] {
        if (!esc || !esc()) finestra.close();
    });
    auto* ctrlW = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &finestra);
    QObject::connect(ctrlW, &QShortcut::activated, &finestra, &QWidget::close);
}

} // namespace orvanto
