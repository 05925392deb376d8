#pragma once

// For tests only: a press on a grip, moves `distanze` points down from it
// and a release, the events a pointer sends, with fractional positions.
// Handed to the grip itself, since QApplication's delivery rounds them to
// whole pixels.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QObject>
#include <initializer_list>

namespace orvanto {

inline void trascinaManiglia(QObject& maniglia, std::initializer_list<double> distanze) {
    const QPointF dentro(5, 5);
    const QPointF schermo(500, 300);
    QMouseEvent premi(QEvent::MouseButtonPress, dentro, dentro, schermo, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    maniglia.event(&premi);
    QPointF ultimo = schermo;
    for (double d : distanze) {
        ultimo = schermo + QPointF(0, d);
        QMouseEvent muovi(QEvent::MouseMove, dentro + QPointF(0, d), dentro + QPointF(0, d), ultimo, Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        maniglia.event(&muovi);
    }
    QMouseEvent lascia(QEvent::MouseButtonRelease, dentro, dentro, ultimo, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    maniglia.event(&lascia);
    QCoreApplication::processEvents();
}

} // namespace orvanto
