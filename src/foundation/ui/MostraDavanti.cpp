#include "foundation/ui/MostraDavanti.hpp"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

void alza(QWidget& finestra);

// Qt holds the activation asked for a window that is not mapped yet and
// sends it once the map arrives: a window of ours shown just before a
// question would then take the focus and the top from it. The question is
// brought forward again once that window is on the screen.
class DopoLaMappa final : public QObject {
  public:
    DopoLaMappa(QWindow& attesa, QWidget& questione) : QObject(&attesa), questione_(&questione) {
        attesa.installEventFilter(this);
    }
    const QWidget* questione() const { return questione_; }

  protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (evento->type() != QEvent::Expose || !static_cast<QWindow*>(oggetto)->isExposed()) return false;
        oggetto->removeEventFilter(this);
        deleteLater();
        if (questione_ && questione_->isVisible() && questione_->property(domanda).toBool()) alza(*questione_);
        return false;
    }

  private:
    QPointer<QWidget> questione_;
};

void alza(QWidget& finestra) {
    finestra.raise();
    finestra.activateWindow();
    if (!finestra.property(domanda).toBool()) return;
    for (QWidget* altra : QApplication::topLevelWidgets()) {
        QWindow* mappa = altra->windowHandle();
        if (altra == &finestra || !altra->isVisible() || !mappa || mappa->isExposed()) continue;
        const auto attese = mappa->findChildren<DopoLaMappa*>(Qt::FindDirectChildrenOnly);
        if (std::none_of(attese.begin(), attese.end(), [&](const DopoLaMappa* a) { return a->questione() == &finestra; }))
            new DopoLaMappa(*mappa, finestra);
    }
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

int altezzaBarraMenu(const QWidget& finestra) {
    const QWidget* barra = finestra.layout() ? finestra.layout()->menuBar() : nullptr;
    if (!barra || (barra->isHidden() && barra->testAttribute(Qt::WA_WState_ExplicitShowHide))) return 0;
    // Its menus may take more than one row.
    const int righe = barra->heightForWidth(finestra.width());
    return std::max(righe > 0 ? righe : barra->sizeHint().height(), barra->minimumHeight());
}

void mostraDavanti(QWidget& finestra) {
    const bool nascosta = finestra.isHidden();
    if (nascosta) riportaSulloSchermo(finestra);
    finestra.show();
    alza(finestra);
    // Hidden a moment ago, the window may still be Qt's focus window, whose
    // leaving is taken as done only after a short delay: the focus it gets
    // back then changes nothing, and its widgets would stay inactive, keys
    // going nowhere. Active at once instead; the delay still ends that if
    // the focus does not come back.
    if (nascosta && QGuiApplication::focusWindow() == finestra.windowHandle() &&
        QApplication::activeWindow() != &finestra)
        QApplication::setActiveWindow(&finestra);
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
        alza(*finestra);
    }
    for (QWidget* finestra : domande) alza(*finestra);
}

} // namespace orvanto
