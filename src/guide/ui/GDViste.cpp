#include "guide/ui/GDViste.hpp"

#include "foundation/ui/EtichettaACapo.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace orvanto {
namespace {

constexpr int larghezzaPreferita = 560;

class GDWrapLabel final : public EtichettaACapo {
  public:
    using EtichettaACapo::EtichettaACapo;
    QSize sizeHint() const override {
        const QSize base = EtichettaACapo::sizeHint();
        const int larghezza = std::min(base.width(), larghezzaPreferita);
        return {larghezza, std::max(base.height(), heightForWidth(larghezza))};
    }
};

// One line, its tail cut where the room ends; its text stays whole for
// assistive technology.
class GDRigaTroncata final : public QLabel {
  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        const QRect spazio = contentsRect();
        const QString vista = fontMetrics().elidedText(text(), Qt::ElideRight, spazio.width());
        style()->drawItemText(&pittore, spazio, static_cast<int>(alignment()), palette(), isEnabled(), vista,
                              foregroundRole());
    }
};

// Error and warning text have no palette role: their colour is set again
// whenever the label's appearance may have changed.
class TintaFissa final : public QObject {
  public:
    TintaFissa(QLabel* etichetta, GDColor::Nome nome) : QObject(etichetta), etichetta_(etichetta), nome_(nome) {
        etichetta->installEventFilter(this);
        applica();
    }

  protected:
    bool eventFilter(QObject*, QEvent* evento) override {
        if (evento->type() == QEvent::PaletteChange || evento->type() == QEvent::ParentChange ||
            evento->type() == QEvent::Show)
            applica();
        return false;
    }

  private:
    void applica() {
        const QColor colore = GDColor::colore(nome_, Tinta::ereditata(etichetta_));
        if (etichetta_->palette().color(QPalette::WindowText) == colore) return;
        QPalette palette = etichetta_->palette();
        palette.setColor(QPalette::WindowText, colore);
        etichetta_->setPalette(palette);
    }

    QLabel* etichetta_;
    GDColor::Nome nome_;
};

void tingi(QLabel* etichetta, GDColor::Nome nome) {
    switch (nome) {
    case GDColor::label:
        return Tinta::testo(etichetta, Colori::etichetta);
    case GDColor::secondaryLabel:
        return Tinta::testo(etichetta, Colori::etichettaSecondaria);
    case GDColor::tertiaryLabel:
        return Tinta::testo(etichetta, Colori::etichettaTerziaria);
    case GDColor::errorText:
    case GDColor::warningText:
        new TintaFissa(etichetta, nome);
        return;
    }
}

QWidget* pila(QBoxLayout* layout, std::initializer_list<QWidget*> viste, int spaziatura,
              Qt::Alignment allineamento) {
    auto* pila = new QWidget;
    pila->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spaziatura);
    for (QWidget* vista : viste)
        layout->addWidget(vista, 0, allineamento);
    return pila;
}

} // namespace

QLabel* gdLabel(const QString& testo, const QFont& font, GDColor::Nome colore, bool aCapo) {
    QLabel* etichetta = aCapo ? static_cast<QLabel*>(new GDWrapLabel(testo)) : new GDRigaTroncata(testo);
    etichetta->setTextFormat(Qt::PlainText);
    etichetta->setFont(font);
    if (aCapo) etichetta->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    tingi(etichetta, colore);
    return etichetta;
}

QWidget* gdHStack(std::initializer_list<QWidget*> viste, int spaziatura, Qt::Alignment allineamento) {
    return pila(new QHBoxLayout, viste, spaziatura, allineamento);
}

QWidget* gdVStack(std::initializer_list<QWidget*> viste, int spaziatura, Qt::Alignment allineamento) {
    return pila(new QVBoxLayout, viste, spaziatura, allineamento);
}

QLabel* gdSymbol(const std::string& nome, std::optional<Colori::Ruolo> tinta, double punti, QFont::Weight peso) {
    auto* simbolo = new QLabel;
    Tinta::simbolo(simbolo, Simbolo{nome, punti, peso, tinta.value_or(Colori::etichettaSecondaria), {}});
    simbolo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return simbolo;
}

} // namespace orvanto
