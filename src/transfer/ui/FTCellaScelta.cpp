#include "transfer/ui/FTCellaScelta.hpp"

#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>

namespace orvanto {

FTCellaScelta::FTCellaScelta(const std::string& simbolo, const QString& nome, const QString& dettaglio,
                             bool attuale, QWidget* parent)
    : SCCellaScelta(simbolo, nome, dettaglio, parent), spunta_(new QLabel) {
    const QString testo = testoVisteFT("ft.rapida.attuale");
    spunta_->setAccessibleName(testo);
    spunta_->setToolTip(testo);
    spunta_->setAlignment(Qt::AlignCenter);
    spunta_->setVisible(attuale);
    auto* fila = static_cast<QHBoxLayout*>(layout());
    fila->setContentsMargins(8, 0, 16, 0);
    fila->addWidget(spunta_, 0, Qt::AlignVCenter);
    applicaColori();
}

void FTCellaScelta::applicaColori() {
    SCCellaScelta::applicaColori();
    if (!spunta_) return;
    // The list clears its own accent for its rows: the mark takes the list's parent's.
    const QWidget* elenco = this;
    while (elenco && !qobject_cast<const QAbstractItemView*>(elenco))
        elenco = elenco->parentWidget();
    QPalette tavolozza = Tinta::ereditata(elenco ? elenco : this);
    if (enfatizzata()) tavolozza.setColor(QPalette::WindowText, Qt::white);
    const Colori::Ruolo tinta = enfatizzata() ? Colori::etichetta : Colori::accento;
    spunta_->setPixmap(Tinta::immagine(Simbolo{"checkmark", 13, QFont::DemiBold, tinta, {}}, tavolozza,
                                       devicePixelRatioF()));
}

} // namespace orvanto
