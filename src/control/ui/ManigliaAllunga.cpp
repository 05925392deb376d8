#include "control/ui/ManigliaAllunga.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace orvanto {
namespace {

QAccessibleInterface* accessibileDellaManiglia(const QString& classe, QObject* oggetto) {
    if (classe == QLatin1String(ManigliaAllunga::staticMetaObject.className()) && oggetto && oggetto->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(oggetto), QAccessible::Grip);
    return nullptr;
}

} // namespace

ManigliaAllunga::ManigliaAllunga(QWidget* parent) : QWidget(parent) {
    // Screen readers announce a grip, not a blank pane.
    static const bool registrato = (QAccessible::installFactory(accessibileDellaManiglia), true);
    (void)registrato;
    setAccessibleName(testoPC("pc.row.grow.handle"));
    setCursor(Qt::SizeVerCursor);
}

void ManigliaAllunga::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        painter.setPen(QPen(Colori::colore(PCColor::tertiaryText, palette), 1, Qt::SolidLine, Qt::RoundCap));
    });
    // Three short diagonals into the bottom-right corner.
    const double w = width();
    const double h = height();
    for (double v : {10.0, 6.5, 3.0}) painter.drawLine(QPointF(w - v, h - 0.5), QPointF(w - 0.5, h - v));
}

void ManigliaAllunga::mousePressEvent(QMouseEvent* event) {
    yInizio_ = event->globalPosition().y();
    if (suInizio) suInizio();
}

void ManigliaAllunga::mouseMoveEvent(QMouseEvent* event) {
    if (suTrascina && (event->buttons() & Qt::LeftButton)) suTrascina(event->globalPosition().y() - yInizio_);
}

} // namespace orvanto
