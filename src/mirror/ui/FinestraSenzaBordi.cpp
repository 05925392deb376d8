#include "mirror/ui/FinestraSenzaBordi.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace orvanto {

FinestraSenzaBordi::FinestraSenzaBordi() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void FinestraSenzaBordi::chiedi() {
    if (suChiusura) suChiusura();
}

void FinestraSenzaBordi::keyPressEvent(QKeyEvent* event) {
    const bool chiudi = event->key() == Qt::Key_Escape ||
                        (event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier));
    if (!chiudi) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    chiedi();
}

void FinestraSenzaBordi::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && suChiave) suChiave(isActiveWindow());
}

void FinestraSenzaBordi::closeEvent(QCloseEvent* event) {
    // Its owner closes it, once.
    event->ignore();
    chiedi();
}

void FinestraSenzaBordi::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves it; without one that can, it follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    presa_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void FinestraSenzaBordi::mouseMoveEvent(QMouseEvent* event) {
    if (!presa_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - *presa_);
}

void FinestraSenzaBordi::mouseReleaseEvent(QMouseEvent* event) {
    presa_.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace orvanto
