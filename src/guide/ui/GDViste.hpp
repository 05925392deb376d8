#pragma once

#include "foundation/ui/Colori.hpp"
#include "guide/ui/GDColor.hpp"

#include <QFont>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string>

class QLabel;
class QWidget;

namespace orvanto {

// The factories the guide's views are built from. Every text is plain text;
// colours follow the view's appearance as it changes.

// A label in `font` and `colore`: when it wraps, all its lines, wrapped at
// words and no wider than 560 by preference; otherwise one line that cuts
// its tail with an ellipsis.
QLabel* gdLabel(const QString& testo, const QFont& font, GDColor::Nome colore, bool aCapo);

// A row or a column of `viste` with that alignment and spacing.
QWidget* gdHStack(std::initializer_list<QWidget*> viste, int spaziatura,
                  Qt::Alignment allineamento = Qt::AlignVCenter);
QWidget* gdVStack(std::initializer_list<QWidget*> viste, int spaziatura,
                  Qt::Alignment allineamento = Qt::AlignLeft);

// A system symbol at a size and weight, tinted (the secondary label colour
// by default), as wide as its picture.
QLabel* gdSymbol(const std::string& nome, std::optional<Colori::Ruolo> tinta, double punti,
                 QFont::Weight peso = QFont::Normal);

} // namespace orvanto
