#include "guide/ui/GDFont.hpp"

#include "foundation/ui/Caratteri.hpp"

#include <QGuiApplication>

#include <optional>

namespace orvanto {
namespace {

// One size's font, made again only when the application's font has changed.
template <int decimiDiPunto>
const QFont& allaMisura() {
    struct Tenuto {
        std::optional<QFont> desktop;
        QFont font;
    };
    // Never destroyed: a font released after the application would reach
    // into Qt's font cache, which is gone by then.
    static Tenuto* tenuto = new Tenuto{};
    const QFont desktop = QGuiApplication::font();
    if (tenuto->desktop != desktop) {
        tenuto->desktop = desktop;
        tenuto->font = Caratteri::sistema(decimiDiPunto / 10.0);
    }
    return tenuto->font;
}

} // namespace

const QFont& GDFont::regular11() { return allaMisura<110>(); }
const QFont& GDFont::regular11_5() { return allaMisura<115>(); }
const QFont& GDFont::regular12() { return allaMisura<120>(); }
const QFont& GDFont::regular13() { return allaMisura<130>(); }

} // namespace orvanto
