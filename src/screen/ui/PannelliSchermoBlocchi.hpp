#pragma once

#include "foundation/ui/Colori.hpp"

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// The pieces every floating panel of the screen feature is made of, so that
// they all look and behave alike.
namespace orvanto::PannelliSchermo {

// A floating panel: kept above other windows, on every desktop, out of the
// task bar and the pager; shown without taking the focus; moved by its
// background; closing only hides it. Not yet shown.
QWidget* pannello(int larghezza, int altezza);

// The application's icon on a square of `lato`.
QLabel* iconaApp(int lato, QWidget* genitore = nullptr);

// A plain-text label; `larghezzaMassima` above 0 bounds a wrapping label.
QLabel* etichetta(const QString& testo, const QFont& font, Colori::Ruolo colore = Colori::etichetta,
                  bool rigaSingola = false, bool centrata = false, int larghezzaMassima = 0,
                  QWidget* genitore = nullptr);

} // namespace orvanto::PannelliSchermo
