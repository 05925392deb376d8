#pragma once

#include "foundation/ui/Tinta.hpp"

#include <QString>
#include <initializer_list>

class QLabel;
class QLayout;
class QWidget;

namespace orvanto {

// A start-window row laid out in `riga`: the feature's header (its symbol,
// named after the title, the title over the subtitle, then `pulsanti` on
// the right, 10 apart), a separator, and `stato` below. Answers the
// subtitle's label.
QLabel* impaginaRigaRuolo(QWidget& riga, const std::string& simbolo, const QString& titolo,
                          const QString& sottotitolo, std::initializer_list<QWidget*> pulsanti,
                          QLayout* stato);

} // namespace orvanto
