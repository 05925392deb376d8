#include "receiver/ui/RiquadroHUD.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace orvanto {
namespace {

const QColor verde(0, 255, 0);
const QColor fondo(0, 0, 0, 166);
const QString titolo = QStringLiteral("Orvanto HUD");
// The value column holds this many characters: "99999×99999", a frame count
// past a day at 120 frames a second.
constexpr int caratteriValore = 11;
constexpr int larghezzaMassima = 360;

} // namespace

struct RiquadroHUD::Misure {
    int margine;
    int colonnaEtichette;
    int colonnaValori;
    int riga;
    // The frame's rectangle, its top edge through the title's middle.
    QRect cornice;
    QRect hint;
};

RiquadroHUD::RiquadroHUD(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(titolo);
}

void RiquadroHUD::mostra(const HUDStats& stats, const QString& hint) {
    stats_ = stats;
    hint_ = hint;
    testo_ = QString::fromStdString(stats.testo(hint.toStdString()));
    setAccessibleDescription(testo_);
    updateGeometry();
    update();
}

RiquadroHUD::Misure RiquadroHUD::misure() const {
    const QFontMetrics fm(font());
    Misure m{};
    m.margine = fm.averageCharWidth();
    m.riga = fm.height();
    for (const auto& riga : stats_.righe())
        m.colonnaEtichette =
            std::max(m.colonnaEtichette, fm.horizontalAdvance(QString::fromStdString(riga.etichetta + ":")));
    m.colonnaEtichette += m.margine;
    m.colonnaValori = fm.horizontalAdvance(QLatin1Char('0')) * caratteriValore;
    const int larghezza = std::min(larghezzaMassima, 2 * m.margine + m.colonnaEtichette + m.colonnaValori);
    const int righe = static_cast<int>(stats_.righe().size());
    m.cornice = QRect(0, m.riga / 2, larghezza, m.riga / 2 + righe * m.riga + m.margine + 1);
    const QRect spazioHint(m.margine, m.cornice.bottom() + m.margine / 2, larghezza - 2 * m.margine, 10 * m.riga);
    m.hint = fm.boundingRect(spazioHint, Qt::AlignLeft | Qt::TextWordWrap, hint_);
    return m;
}

QSize RiquadroHUD::sizeHint() const {
    if (testo_.isEmpty()) return {0, 0};
    const Misure m = misure();
    return {m.cornice.width(), m.hint.bottom() + m.margine / 2 + 1};
}

void RiquadroHUD::paintEvent(QPaintEvent*) {
    // Nothing until the first figures come.
    if (testo_.isEmpty()) return;
    const Misure m = misure();
    const QFontMetrics fm(font());
    QPainter painter(this);
    painter.fillRect(rect(), fondo);
    painter.setPen(QPen(verde, 2));
    const int larghezzaTitolo = fm.horizontalAdvance(titolo) + m.margine;
    const QRect spazioTitolo((m.cornice.width() - larghezzaTitolo) / 2, 0, larghezzaTitolo, m.riga);
    // Inside the widget: a 2-pixel pen on the outer edge would lose its
    // outer half. The top edge stops either side of the title.
    const QRect bordo = m.cornice.adjusted(1, 1, -1, -1);
    const QPoint angoli[] = {{spazioTitolo.left(), bordo.top()},  bordo.topLeft(),  bordo.bottomLeft(),
                             bordo.bottomRight(), bordo.topRight(), {spazioTitolo.right(), bordo.top()}};
    painter.drawPolyline(angoli, 6);
    painter.drawText(spazioTitolo, Qt::AlignCenter, titolo);

    int y = m.cornice.top() + m.riga / 2 + m.margine / 2;
    const int xValori = m.margine + m.colonnaEtichette;
    const int spazioValori = m.cornice.width() - m.margine - xValori;
    for (const auto& riga : stats_.righe()) {
        painter.drawText(QRect(m.margine, y, m.colonnaEtichette, m.riga), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(riga.etichetta + ":"));
        painter.drawText(QRect(xValori, y, spazioValori, m.riga), Qt::AlignRight | Qt::AlignVCenter,
                         fm.elidedText(QString::fromStdString(riga.valore).trimmed(), Qt::ElideRight, spazioValori));
        y += m.riga;
    }
    painter.drawText(m.hint, Qt::AlignLeft | Qt::TextWordWrap, hint_);
}

} // namespace orvanto
