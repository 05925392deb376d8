#include "control/ui/PCLogTone.hpp"

#include "foundation/ui/Colori.hpp"

namespace orvanto {

QColor color(PCLogTone tone, const QPalette& palette) {
    const bool scuro = Colori::scuro(palette);
    switch (tone) {
    case PCLogTone::warning:
        return scuro ? QColor::fromRgbF(1.0f, 0.83f, 0.15f) : QColor::fromRgbF(0.7f, 0.37f, 0.0f);
    case PCLogTone::bad:
        return scuro ? QColor::fromRgbF(1.0f, 0.41f, 0.38f) : QColor::fromRgbF(0.84f, 0.0f, 0.08f);
    case PCLogTone::normal:
        break;
    }
    return Colori::colore(Colori::etichetta, palette);
}

} // namespace orvanto
