#include "control/ui/RigaAllungabile.hpp"

#include "control/ui/ManigliaAllunga.hpp"

#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace orvanto {
namespace {

constexpr double larghezzaMinima = 40;
constexpr int latoManiglia = 10;
constexpr int distanzaManiglia = 3;

} // namespace

RigaAllungabile::RigaAllungabile(QWidget* riga, QWidget* pila, std::vector<QLabel*> testi,
                                 std::function<double()> larghezzaTesti, double base)
    : minima_(base), base_(base), altezza_(base), maniglia_(new ManigliaAllunga(riga)), riga_(riga), pila_(pila),
      larghezzaTesti_(std::move(larghezzaTesti)) {
    for (QLabel* testo : testi) {
        testi_.emplace_back(testo);
        comeErano_.push_back({testo->wordWrap(), testo->maximumWidth()});
    }
    riga->setFixedHeight(static_cast<int>(std::lround(base)));
    maniglia_->setFixedSize(latoManiglia, latoManiglia);
    maniglia_->suInizio = [this] { allInizio_ = altezza_; };
    maniglia_->suTrascina = [this](double distanza) { trascina(distanza); };
    aggiornaLarghezza();
}

RigaAllungabile::~RigaAllungabile() {
    if (finestra_) finestra_->removeEventFilter(this);
}

bool RigaAllungabile::allungata() const { return altezza_ > base_ + 0.5; }

void RigaAllungabile::trascina(double distanza) {
    const double voluta = std::max(base_, allInizio_ + distanza);
    const double tetto = std::max(base_, massima());
    imposta(std::min(tetto, voluta));
}

double RigaAllungabile::altezzaPila() const {
    if (pila_->hasHeightForWidth()) return pila_->heightForWidth(static_cast<int>(std::ceil(larghezzaACapo_)));
    return pila_->sizeHint().height();
}

double RigaAllungabile::massima() {
    if (!pila_) return base_;
    const bool cresciuta = allungata();
    if (cresciuta) applica(false);
    const double singola = altezzaPila();
    applica(true);
    const double aCapo = altezzaPila();
    if (!cresciuta) applica(false);
    return std::max(base_, std::ceil(aCapo + base_ - singola));
}

void RigaAllungabile::imposta(double altezza) {
    const double voluta = std::max(base_, altezza);
    const double cambio = voluta - altezza_;
    if (std::abs(cambio) <= 0.25) return;
    altezza_ = voluta;
    applica(allungata());
    if (riga_) riga_->setFixedHeight(static_cast<int>(std::lround(altezza_)));
    if (suCambio) suCambio(cambio);
}

void RigaAllungabile::riduci() { imposta(base_); }

void RigaAllungabile::applica(bool aCapo) {
    larghezzaACapo_ = aCapo ? std::max(larghezzaTesti_(), larghezzaMinima) : 0;
    for (std::size_t i = 0; i < testi_.size() && i < comeErano_.size(); ++i) {
        QLabel* testo = testi_[i];
        if (!testo) continue;
        testo->setWordWrap(aCapo || comeErano_[i].aCapo);
        testo->setMaximumWidth(aCapo ? static_cast<int>(std::ceil(larghezzaACapo_)) : comeErano_[i].larghezzaMassima);
    }
}

void RigaAllungabile::aggiornaLarghezza() {
    if (riga_) {
        const bool daDestra = riga_->layoutDirection() == Qt::LeftToRight;
        const int x = daDestra ? riga_->width() - distanzaManiglia - latoManiglia : distanzaManiglia;
        maniglia_->move(x, riga_->height() - distanzaManiglia - latoManiglia);
        maniglia_->raise();
    }
    if (!allungata()) return;
    const double larghezza = std::max(larghezzaTesti_(), larghezzaMinima);
    if (std::abs(larghezza - larghezzaACapo_) <= 0.5) return;
    larghezzaACapo_ = larghezza;
    for (const QPointer<QLabel>& testo : testi_)
        if (testo) testo->setMaximumWidth(static_cast<int>(std::ceil(larghezza)));
}

void RigaAllungabile::seguiContenuto() {
    if (!riga_ || !riga_->layout()) return;
    const bool cresciuta = allungata();
    if (cresciuta) applica(false);
    // The inner stacks' sizes reach the row's layout only at their next
    // layout pass: asked now, they tell the row what they show now.
    for (QWidget* pila : riga_->findChildren<QWidget*>())
        if (pila->layout()) pila->updateGeometry();
    const double serve = std::max(minima_, static_cast<double>(riga_->layout()->minimumSize().height()));
    if (cresciuta) applica(true);
    base_ = serve;
    imposta(cresciuta ? std::max(altezza_, serve) : serve);
}

void RigaAllungabile::osservaFinestra(QWidget* finestra) {
    if (finestra_ == finestra) return;
    if (finestra_) finestra_->removeEventFilter(this);
    finestra_ = finestra;
    if (finestra_) finestra_->installEventFilter(this);
}

bool RigaAllungabile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == finestra_ && event->type() == QEvent::Close) riduci();
    return QObject::eventFilter(watched, event);
}

double RigaAllungabile::misuraVisibili(const QWidget& contenitore, const QWidget& pila,
                                       const std::vector<QWidget*>& inCoda) {
    int piuLarga = 0;
    for (const QWidget* vista : inCoda)
        if (vista && !vista->isHidden()) piuLarga = std::max(piuLarga, vista->sizeHint().width());
    return contenitore.width() - 28.0 - piuLarga - pila.mapTo(&contenitore, QPoint(0, 0)).x();
}

} // namespace orvanto
