#pragma once

#include "foundation/ui/Colori.hpp"

#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <optional>
#include <string>

class QPalette;
class QWidget;

namespace orvanto {

// A symbol as our windows draw it: a name of the symbol table, its size in
// points, its weight and the colour a template image is tinted with.
struct Simbolo {
    std::string nome;
    double misura = 13.0;
    QFont::Weight peso = QFont::Normal;
    Colori::Ruolo tinta = Colori::etichetta;
    QString accessibilita;
};

// Keeps a widget's named colours right for its palette: they are resolved
// now and again on every palette change, so light and dark follow the
// desktop without a restart.
class Tinta : public QObject {
  public:
    // The widget's text in `ruolo`.
    static void testo(QWidget* widget, Colori::Ruolo ruolo);
    // The symbol as a QLabel's image or a QAbstractButton's icon, with its
    // accessible name; none clears it.
    static void simbolo(QWidget* widget, std::optional<Simbolo> simbolo);

    // The symbol drawn for a palette at a pixel ratio; null when the table
    // has no such symbol.
    static QPixmap immagine(const Simbolo& simbolo, const QPalette& palette, qreal pixelRatio);
    // The palette a widget inherits, before its own colours: what its named
    // colours are resolved against.
    static QPalette ereditata(const QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit Tinta(QWidget* widget);
    static Tinta& di(QWidget* widget);
    void applica();

    QWidget* widget_;
    std::optional<Colori::Ruolo> testo_;
    std::optional<Simbolo> simbolo_;
};

} // namespace orvanto
