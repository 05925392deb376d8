#include "control/ui/ImpaginaRigaRuolo.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanto {
namespace {

QLabel* etichetta(const QString& testo, double punti, QFont::Weight peso, Colori::Ruolo colore) {
    auto* label = new QLabel(testo);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Caratteri::sistema(punti, peso));
    Tinta::testo(label, colore);
    return label;
}

} // namespace

QLabel* impaginaRigaRuolo(QWidget& riga, const std::string& simbolo, const QString& titolo,
                          const QString& sottotitolo, std::initializer_list<QWidget*> pulsanti,
                          QLayout* stato) {
    auto* icona = new QLabel;
    Tinta::simbolo(icona, Simbolo{simbolo, 20, QFont::Normal, Colori::etichetta, titolo});
    icona->setFixedWidth(24);
    icona->setAlignment(Qt::AlignCenter);

    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(etichetta(titolo, 13.5, QFont::DemiBold, Colori::etichetta));
    QLabel* sotto = etichetta(sottotitolo, 11.5, QFont::Normal, Colori::etichettaSecondaria);
    testi->addWidget(sotto);

    auto* testata = new QHBoxLayout;
    testata->setSpacing(0);
    testata->addWidget(icona);
    testata->addSpacing(12);
    testata->addLayout(testi, 1);
    for (QWidget* pulsante : pulsanti) {
        testata->addSpacing(10);
        testata->addWidget(pulsante);
    }

    auto* separatore = new QFrame;
    separatore->setFrameShape(QFrame::HLine);
    separatore->setFrameShadow(QFrame::Plain);
    Tinta::testo(separatore, Colori::separatore);

    auto* pila = new QVBoxLayout(&riga);
    pila->setContentsMargins(16, 15, 16, 13);
    pila->setSpacing(0);
    pila->addLayout(testata);
    pila->addSpacing(12);
    pila->addWidget(separatore);
    pila->addSpacing(9);
    pila->addLayout(stato);
    return sotto;
}

} // namespace orvanto
