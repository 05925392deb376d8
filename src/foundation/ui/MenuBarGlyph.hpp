#pragma once

#include <cstdint>

class QColor;
class QIcon;
class QPainter;

// The tray icon: two screens, a large one at the back left and a small one
// in front at the right, with a transparent gap around the small one. Which
// of them is hollow tells idle, sending and receiving apart.
namespace orvanto::MenuBarGlyph {

enum class Kind : std::uint8_t {
    idle = 0,     // both screens solid
    receiver = 1, // the small screen hollow
    sender = 2,   // the large screen hollow
};

inline constexpr double lato = 19;

// Draws the icon with its top left corner at the painter's origin, `lato`
// wide and high, in `colore`; the gap is cleared to transparent, so draw on
// a device with an alpha channel.
void disegna(QPainter& painter, Kind kind, double lato, const QColor& colore);

// The icon, drawn afresh each time it is rendered at the size asked for: a
// mask for trays that tint their icons, and for those that do not a light
// glyph with a dark rim, readable on light and dark panels alike (faded
// when disabled).
QIcon immagine(Kind kind, double lato);

} // namespace orvanto::MenuBarGlyph
