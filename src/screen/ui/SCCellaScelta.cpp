#include "screen/ui/SCCellaScelta.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanto {
namespace {

QLabel* riga(const QString& testo, const QFont& font) {
    auto* etichetta = new QLabel(testo);
    etichetta->setTextFormat(Qt::PlainText);
    etichetta->setFont(font);
    etichetta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return etichetta;
}

void colora(QLabel* etichetta, const QColor& colore) {
    // In a list the labels stand on Base, so they draw with Text.
    QPalette tavolozza = etichetta->palette();
    tavolozza.setColor(QPalette::WindowText, colore);
    tavolozza.setColor(QPalette::Text, colore);
    etichetta->setPalette(tavolozza);
}

} // namespace

SCCellaScelta::SCCellaScelta(const std::string& simbolo, const QString& nome, const QString& dettaglio,
                             QWidget* parent)
    : QWidget(parent), simbolo_(simbolo), immagine_(new QLabel), nome_(riga(nome, Caratteri::sistema(13, QFont::Medium))),
      dettaglio_(riga(dettaglio, Caratteri::sistema(11))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    immagine_->setFixedWidth(26);
    immagine_->setAlignment(Qt::AlignCenter);

    auto* pila = new QVBoxLayout;
    pila->setSpacing(1);
    pila->addWidget(nome_);
    pila->addWidget(dettaglio_);
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(8, 0, 8, 0);
    fila->setSpacing(10);
    fila->addWidget(immagine_, 0, Qt::AlignVCenter);
    fila->addLayout(pila, 1);
    applicaColori();
}

QPixmap SCCellaScelta::simboloTinto(const std::string& simbolo, const QColor& colore, const QWidget& per) {
    QPalette tavolozza = Tinta::ereditata(&per);
    tavolozza.setColor(QPalette::WindowText, colore);
    return Tinta::immagine(Simbolo{simbolo, 18, QFont::Normal, Colori::etichetta, {}}, tavolozza,
                           per.devicePixelRatioF());
}

void SCCellaScelta::aggiornaColori(bool enfatizzata) {
    if (enfatizzata == enfatizzata_) return;
    enfatizzata_ = enfatizzata;
    applicaColori();
}

void SCCellaScelta::applicaColori() {
    const QPalette tavolozza = Tinta::ereditata(this);
    const QColor nome = enfatizzata_ ? QColor(Qt::white) : Colori::colore(Colori::etichetta, tavolozza);
    const QColor secondario =
        enfatizzata_ ? QColor(255, 255, 255, 217) : Colori::colore(Colori::etichettaSecondaria, tavolozza);
    colora(nome_, nome);
    if (dettaglio_) colora(dettaglio_, secondario);
    immagine_->setPixmap(simboloTinto(simbolo_, enfatizzata_ ? QColor(Qt::white) : secondario, *this));
}

void SCCellaScelta::changeEvent(QEvent* evento) {
    // Light and dark follow the desktop: the plain colours come from the palette.
    if (evento->type() == QEvent::PaletteChange) applicaColori();
    QWidget::changeEvent(evento);
}

} // namespace orvanto
