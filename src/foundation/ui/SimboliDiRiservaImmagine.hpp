#pragma once

#include "foundation/SimboliDiRiserva.hpp"

#include <QFont>
#include <QImage>
#include <QString>

#include <optional>
#include <string_view>

namespace orvanto::SimboliDiRiserva {

// An image standing in for a symbol, with what QImage cannot carry.
struct Immagine {
    QImage image;
    // Black on transparent, meant to be tinted by the caller like a symbol.
    bool isTemplate = false;
    QString accessibilityDescription; // null when none was given
};

inline constexpr QFont::Weight pesoPredefinito = QFont::Normal;

// Draws the table's entry for `nome`; none when the table lacks the name.
// Sizes are in logical pixels, one per point of `misura`, so that a character
// and a themed icon asked at one size line up. Needs a QGuiApplication and
// runs on its thread.
std::optional<Immagine> immagine(std::string_view nome,
                                 const QString& accessibilityDescription = {},
                                 double misura = misuraPredefinita,
                                 QFont::Weight peso = pesoPredefinito);

} // namespace orvanto::SimboliDiRiserva
