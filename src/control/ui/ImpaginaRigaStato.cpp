#include "control/ui/ImpaginaRigaStato.hpp"

#include <QBoxLayout>
#include <QWidget>

namespace orvanto {

QWidget* pila(QBoxLayout* layout, int spaziatura) {
    auto* contenitore = new QWidget;
    contenitore->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spaziatura);
    return contenitore;
}

void impaginaRigaStato(QWidget& riga, QWidget* indicatore, QWidget* testi, QWidget* coda) {
    indicatore->setFixedSize(19, 19);
    auto* linea = new QHBoxLayout(&riga);
    linea->setContentsMargins(14, 2, 14, 2);
    linea->setSpacing(0);
    linea->addWidget(indicatore, 0, Qt::AlignVCenter);
    linea->addSpacing(11);
    linea->addWidget(testi, 1, Qt::AlignVCenter);
    linea->addSpacing(14);
    linea->addWidget(coda, 0, Qt::AlignVCenter);
}

} // namespace orvanto
