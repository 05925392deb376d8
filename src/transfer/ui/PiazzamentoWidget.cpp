#include "transfer/ui/PiazzamentoWidget.hpp"

namespace orvanto::PiazzamentoWidget {
namespace {

bool aSinistra(AngoloWidget angolo) {
    return angolo == AngoloWidget::altoSinistra || angolo == AngoloWidget::bassoSinistra;
}

bool inAlto(AngoloWidget angolo) {
    return angolo == AngoloWidget::altoSinistra || angolo == AngoloWidget::altoDestra;
}

// Far edges as X counts them: one past the last pixel.
int destra(const QRect& r) {
    return r.x() + r.width();
}

int basso(const QRect& r) {
    return r.y() + r.height();
}

bool almenoMeta(const QRect& quadrato, const QList<QRect>& aree) {
    const qint64 meta = qint64(quadrato.width()) * quadrato.height();
    for (const QRect& area : aree) {
        const QRect comune = area.intersected(quadrato);
        if (comune.isEmpty()) continue;
        if (2 * qint64(comune.width()) * comune.height() >= meta) return true;
    }
    return false;
}

} // namespace

int lato(MisuraWidget misura) {
    switch (misura) {
    case MisuraWidget::piccolo: return 96;
    case MisuraWidget::medio: return 132;
    case MisuraWidget::grande: return 176;
    }
    return 132;
}

QPoint origine(AngoloWidget angolo, MisuraWidget misura, const std::optional<QPoint>& libera,
               const QList<QRect>& areeVisibili, const QRect& areaPrincipale) {
    const int l = lato(misura);
    if (libera && almenoMeta(QRect(*libera, QSize(l, l)), areeVisibili)) return *libera;
    const int x = aSinistra(angolo) ? areaPrincipale.x() + margine : destra(areaPrincipale) - l - margine;
    const int y = inAlto(angolo) ? areaPrincipale.y() + margine : basso(areaPrincipale) - l - margine;
    return {x, y};
}

bool vicinoAllAngolo(const QRect& cornice, AngoloWidget angolo, const QPoint& punto) {
    const int dx = aSinistra(angolo) ? punto.x() - cornice.x() : destra(cornice) - punto.x();
    const int dy = inAlto(angolo) ? punto.y() - cornice.y() : basso(cornice) - punto.y();
    return dx <= sogliaAngolo && dy <= sogliaAngolo;
}

} // namespace orvanto::PiazzamentoWidget
