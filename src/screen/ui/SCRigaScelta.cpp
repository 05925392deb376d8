#include "screen/ui/SCRigaScelta.hpp"

#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"
#include "screen/ui/SCCellaScelta.hpp"

#include <QAbstractItemView>
#include <QPainter>

namespace orvanto {

bool SCRigaScelta::enfatizzata(const QStyleOptionViewItem& opzione) {
    const auto* vista = qobject_cast<const QAbstractItemView*>(opzione.widget);
    return (opzione.state & QStyle::State_Selected) && vista && vista->hasFocus();
}

void SCRigaScelta::paint(QPainter* pittore, const QStyleOptionViewItem& opzione, const QModelIndex& indice) const {
    const bool enfasi = enfatizzata(opzione);
    if (opzione.state & QStyle::State_Selected) {
        // The list's own highlight is cleared so that the style draws none: the colours are its parent's.
        const QPalette tavolozza = opzione.widget ? Tinta::ereditata(opzione.widget) : opzione.palette;
        pittore->save();
        pittore->setRenderHint(QPainter::Antialiasing);
        pittore->setPen(Qt::NoPen);
        pittore->setBrush(enfasi ? Colori::colore(Colori::accento, tavolozza)
                                 : Colori::colore(Colori::etichettaQuaternaria, tavolozza));
        pittore->drawRoundedRect(QRectF(opzione.rect).adjusted(6, 1, -6, -1), 7, 7);
        pittore->restore();
    }
    if (const auto* vista = qobject_cast<const QAbstractItemView*>(opzione.widget))
        if (auto* cella = qobject_cast<SCCellaScelta*>(vista->indexWidget(indice))) cella->aggiornaColori(enfasi);
}

} // namespace orvanto
