#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace orvanto {

// A plain widget holding `layout` (which has no parent yet) with no margins:
// the screen window's stacks nest as widgets so that each can hide whole.
inline QWidget* pila(QBoxLayout* layout, int spaziatura) {
    auto* contenitore = new QWidget;
    contenitore->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spaziatura);
    return contenitore;
}

} // namespace orvanto
