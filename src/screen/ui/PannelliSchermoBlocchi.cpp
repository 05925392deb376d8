#include "screen/ui/PannelliSchermoBlocchi.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/StatiFluttuanti.hpp"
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

namespace orvanto::PannelliSchermo {
namespace {

constexpr qreal raggio = 12;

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
