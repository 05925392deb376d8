#include "foundation/ui/MostraDavanti.hpp"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace orvanto {

namespace {

constexpr const char* domanda = "orvanto.domanda";

long long area(const QRect& r) { return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height(); }

// The usable area of the screen that holds the most of `cornice`, if any does.
std::optional<QRect> areaCheLaTiene(const QRect& cornice) {
    std::optional<QRect> scelta;
    long long meglio = 0;
    for (QScreen* schermo : QGuiApplication::screens()) {
        const QRect utile = schermo->availableGeometry();
        if (const long long comune = area(utile.intersected(cornice)); comune > meglio) {
            meglio = comune;
            scelta = utile;
        }
    }
    return scelta;
}

} // namespace

void riportaSulloSchermo(QWidget& finestra) {
    const QRect cornice = finestra.frameGeometry();
    std::optional<QRect> utile = areaCheLaTiene(cornice);
    const bool centra = !utile;
    if (centra) {
        QScreen* primario = QGuiApplication::primaryScreen();
        if (!primario) return;
        utile = primario->availableGeometry();
    }
    // Larger than the area: cut down to it, as far as its minimum allows.
    const QSize bordi = cornice.size() - finestra.size();
    const QSize entro = (utile->size() - bordi).boundedTo(finestra.size()).expandedTo(finestra.minimumSize());
    if (entro != finestra.size()) finestra.resize(entro);
    QRect posto(cornice.topLeft(), entro + bordi);
    if (centra) posto.moveCenter(utile->center());
    const int x = std::clamp(posto.x(), utile->left(), std::max(utile->left(), utile->right() + 1 - posto.width()));
    const int y = std::clamp(posto.y(), utile->top(), std::max(utile->top(), utile->bottom() + 1 - posto.height()));
    if (QPoint(x, y) != cornice.topLeft()) finestra.move(x, y);
}

void mostraDavanti(QWidget& finestra) {
    if (finestra.isHidden()) riportaSulloSchermo(finestra);
    finestra.show();
    finestra.raise();
    finestra.activateWindow();
}

void chiudiFogli(QWidget& finestra) {
    QList<QPointer<QDialog>> aperti;
    for (QDialog* dialogo : finestra.findChildren<QDialog*>())
        if (dialogo->isWindow() && dialogo->isVisible() && dialogo->windowModality() != Qt::NonModal)
            aperti.append(dialogo);
    // A dialog's own finish may close another: each is looked at once more.
    for (const QPointer<QDialog>& dialogo : aperti)
        if (dialogo && dialogo->isVisible()) dialogo->reject();
}

void segnaDomanda(QWidget& finestra, bool aperta) { finestra.setProperty(domanda, aperta); }

void alzaFinestre(const std::function<bool(const QWidget&)>& scelta) {
    QList<QWidget*> domande;
    for (QWidget* finestra : QApplication::topLevelWidgets()) {
        if (!finestra->isVisible() || !scelta(*finestra)) continue;
        if (finestra->property(domanda).toBool()) {
            domande.append(finestra);
            continue;
        }
        finestra->raise();
        finestra->activateWindow();
    }
    for (QWidget* finestra : domande) {
        finestra->raise();
        finestra->activateWindow();
    }
}

} // namespace orvanto
