#include "screen/ui/PannelliSchermoBlocchi.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"
#include "foundation/ui/Trasparenza.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace orvanto::PannelliSchermo {
namespace {

constexpr qreal raggio = 12;

xcb_atom_t atomo(xcb_connection_t* connessione, const char* nome) {
    auto* risposta = xcb_intern_atom_reply(
        connessione, xcb_intern_atom(connessione, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome), nullptr);
    const xcb_atom_t trovato = risposta ? risposta->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(risposta);
    return trovato;
}

// Qt marks a stay-on-top window ABOVE only; the rest of a floating panel's
// states go on the unmapped window, which Qt merges with its own when it maps it.
void statiFluttuanti(QWidget& finestra) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connessione = x11 ? x11->connection() : nullptr;
    if (!connessione) return;
    const auto id = static_cast<xcb_window_t>(finestra.winId());
    const xcb_atom_t stati[] = {atomo(connessione, "_NET_WM_STATE_SKIP_TASKBAR"),
                                atomo(connessione, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connessione, XCB_PROP_MODE_APPEND, id, atomo(connessione, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        2, stati);
    const std::uint32_t ovunque = 0xFFFFFFFF;
    xcb_change_property(connessione, XCB_PROP_MODE_REPLACE, id, atomo(connessione, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &ovunque);
    xcb_flush(connessione);
}

class PannelloFluttuante final : public QWidget {
public:
    PannelloFluttuante(int larghezza, int altezza)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        if (trasparenzaPossibile()) setAttribute(Qt::WA_TranslucentBackground);
        resize(larghezza, altezza);
        statiFluttuanti(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        pittore.setRenderHint(QPainter::Antialiasing);
        QColor fondo = palette().color(QPalette::Window);
        if (trasparenzaPossibile()) fondo.setAlphaF(0.94f);
        // Edged, so that it stands apart from a window of the same colour under it.
        pittore.setPen(QPen(Colori::colore(Colori::separatore, palette()), 1));
        pittore.setBrush(fondo);
        pittore.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), raggio, raggio);
    }
    void resizeEvent(QResizeEvent*) override {
        if (trasparenzaPossibile()) {
            clearMask();
            return;
        }
        QPainterPath bordo;
        bordo.addRoundedRect(QRectF(rect()), raggio, raggio);
        setMask(QRegion(bordo.toFillPolygon().toPolygon()));
    }
    void mousePressEvent(QMouseEvent* evento) override {
        if (evento->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    }
    void closeEvent(QCloseEvent* evento) override {
        evento->ignore();
        hide();
    }
};

} // namespace

QWidget* pannello(int larghezza, int altezza) { return new PannelloFluttuante(larghezza, altezza); }

QLabel* iconaApp(int lato, QWidget* genitore) {
    auto* icona = new QLabel(genitore);
    icona->setFixedSize(lato, lato);
    icona->setPixmap(QApplication::windowIcon().pixmap(QSize(lato, lato)));
    icona->setScaledContents(true);
    icona->setAccessibleName(QGuiApplication::applicationDisplayName());
    return icona;
}

QLabel* etichetta(const QString& testo, const QFont& font, Colori::Ruolo colore, bool rigaSingola, bool centrata,
                  int larghezzaMassima, QWidget* genitore) {
    auto* label = new PCLabel(testo, genitore);
    label->setFont(font);
    label->setWordWrap(!rigaSingola);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    if (centrata) label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    if (larghezzaMassima > 0) label->setMaximumWidth(larghezzaMassima);
    Tinta::testo(label, colore);
    return label;
}

} // namespace orvanto::PannelliSchermo
