#include "screen/ui/SCTabellaScelta.hpp"

#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace orvanto {
namespace {

bool invio(const QKeyEvent& tasto) { return tasto.key() == Qt::Key_Return || tasto.key() == Qt::Key_Enter; }
bool esc(const QKeyEvent& tasto) { return tasto.key() == Qt::Key_Escape; }

} // namespace

SCTabellaScelta::SCTabellaScelta(QWidget* parent) : QTableView(parent) {
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The rows draw their own rounded selection: the style's full-width band stays out.
    QPalette tavolozza = palette();
    tavolozza.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(tavolozza);
}

bool SCTabellaScelta::event(QEvent* evento) {
    if (evento->type() == QEvent::ShortcutOverride) {
        const auto& tasto = static_cast<const QKeyEvent&>(*evento);
        if (invio(tasto) || esc(tasto)) {
            evento->accept();
            return true;
        }
    }
    return QTableView::event(evento);
}

void SCTabellaScelta::keyPressEvent(QKeyEvent* evento) {
    if (invio(*evento)) {
        if (suInvio) suInvio();
    } else if (esc(*evento)) {
        if (suEsc) suEsc();
    } else {
        QTableView::keyPressEvent(evento);
        return;
    }
    evento->accept();
}

void SCTabellaScelta::paintEvent(QPaintEvent* evento) {
    QTableView::paintEvent(evento);
    QPainter pittore(viewport());
    // The list's own accent is cleared for the rows: the ring takes its parent's.
    const QPalette colori = Tinta::ereditata(this);
    AnelloFuoco::disegna(pittore, *this, viewport()->rect(), 7, &colori);
}

void SCTabellaScelta::focusInEvent(QFocusEvent* evento) {
    QTableView::focusInEvent(evento);
    viewport()->update();
}

void SCTabellaScelta::focusOutEvent(QFocusEvent* evento) {
    QTableView::focusOutEvent(evento);
    viewport()->update();
}

} // namespace orvanto
