#include "foundation/ui/Nuvoletta.hpp"

#include "foundation/ui/Colori.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvanto {
namespace {

constexpr int distanza = 4;
constexpr int larghezzaOmbra = 12;

// Whether transparent pixels of a window show what lies beneath: on X only
// while a compositing manager runs; elsewhere always.
bool trasparenzaPossibile() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connessione = x11 ? x11->connection() : nullptr;
    if (!connessione) return false;
    const std::string nome = "_NET_WM_CM_S0";
    auto* atomo = xcb_intern_atom_reply(
        connessione, xcb_intern_atom(connessione, 1, static_cast<std::uint16_t>(nome.size()), nome.c_str()), nullptr);
    if (!atomo) return false;
    auto* proprietario = xcb_get_selection_owner_reply(
        connessione, xcb_get_selection_owner(connessione, atomo->atom), nullptr);
    const bool composto = proprietario && proprietario->owner != XCB_NONE;
    std::free(atomo);
    std::free(proprietario);
    return composto;
}

} // namespace

Nuvoletta::Nuvoletta(QWidget* ancora, QWidget* contenuto)
    : QWidget(ancora->window(), Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("tendina"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (trasparenzaPossibile()) {
        ombra_ = larghezzaOmbra;
        setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ombra_, ombra_ / 2, ombra_, ombra_ + ombra_ / 2);
    layout->addWidget(contenuto);
    adjustSize();
}

QRectF Nuvoletta::pannello() const {
    return QRectF(rect()).adjusted(ombra_ + 0.5, ombra_ / 2 + 0.5, -ombra_ - 0.5, -ombra_ - ombra_ / 2 - 0.5);
}

void Nuvoletta::mostraSotto(const QWidget& ancora) {
    const QPoint basso = ancora.mapToGlobal(QPoint(ancora.width() / 2, ancora.height()));
    // The panel, not its shadow, sits under the anchor.
    QPoint punto(basso.x() - width() / 2, basso.y() + distanza - ombra_ / 2);
    if (const QScreen* screen = ancora.screen()) {
        const QRect area = screen->availableGeometry();
        punto.setX(std::clamp(punto.x(), area.left() - ombra_, std::max(area.left(), area.right() + 1 + ombra_ - width())));
        punto.setY(std::clamp(punto.y(), area.top() - ombra_ / 2,
                              std::max(area.top(), area.bottom() + 1 + ombra_ - height())));
    }
    move(punto);
    show();
}

void Nuvoletta::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ombra_ > 0) return;
    // Without transparency the window itself takes the rounded shape.
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), raggio, raggio);
    setMask(QRegion(forma.toFillPolygon().toPolygon()));
}

void Nuvoletta::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colori = palette();
    const bool buio = Colori::scuro(colori);
    // The shadow: rounded rings fading outwards, a little lower than the panel.
    for (int i = ombra_; i > 0; --i) {
        QColor ombra(0, 0, 0, static_cast<int>((buio ? 70.0 : 34.0) * (1.0 - double(i) / ombra_) / ombra_ * 3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ombra);
        painter.drawRoundedRect(pannello().adjusted(-i, -i + 2, i, i + 2), raggio + i, raggio + i);
    }
    painter.setBrush(colori.color(QPalette::Window));
    painter.setPen(QPen(Colori::colore(Colori::separatore, colori, buio ? 3.0 : 1.5), 1.0));
    painter.drawRoundedRect(pannello(), raggio, raggio);
}

} // namespace orvanto
