#include "guide/ui/GDColor.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"

#include <QPalette>

namespace orvanto {

QColor GDColor::colore(Nome nome, const QPalette& palette) {
    const bool scuro = Colori::scuro(palette);
    switch (nome) {
    case label:
        return Colori::colore(Colori::etichetta, palette);
    case secondaryLabel:
        return Colori::colore(Colori::etichettaSecondaria, palette);
    case tertiaryLabel:
        return Colori::colore(Colori::etichettaTerziaria, palette);
    case errorText:
        return scuro ? QColor::fromRgbF(1.0f, 0.55f, 0.52f) : QColor::fromRgbF(0.79f, 0.15f, 0.11f);
    case warningText:
        return scuro ? QColor::fromRgbF(1.0f, 0.7f, 0.25f) : QColor::fromRgbF(0.7f, 0.41f, 0.0f);
    }
    return Colori::colore(Colori::etichetta, palette);
}

QColor GDColor::colore(Nome nome, const QWidget& vista) {
    QColor trovato;
    eseguiConAspettoDellaVista(vista, [&](const QPalette& palette) { trovato = colore(nome, palette); });
    return trovato;
}

} // namespace orvanto
