#pragma once

#include <QStyledItemDelegate>

namespace orvanto {

// How a picker's row looks: a rounded selection, in the accent colour while
// its list has the focus, else in the quieter unfocused one. A row's cell
// (an `SCCellaScelta` index widget) is told the background it stands on.
class SCRigaScelta : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Selected in a list that has the focus.
    static bool enfatizzata(const QStyleOptionViewItem& opzione);

    void paint(QPainter* pittore, const QStyleOptionViewItem& opzione, const QModelIndex& indice) const override;
};

} // namespace orvanto
