#pragma once

#include "platform/displays/Punto.hpp"

#include <optional>
#include <span>

namespace orvanto {

// A screen of a desk in its global coordinates: origin at the top left of the
// main screen, y growing downwards.
struct Rettangolo {
    double x = 0;
    double y = 0;
    double larghezza = 0;
    double altezza = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + larghezza; }
    double maxY() const { return y + altezza; }
    bool operator==(const Rettangolo&) const = default;
};

// The geometry of a desk made of several screens. A point lies on a screen
// when it is within its left and top edges and at least one point inside
// its right and bottom ones, so the first column of the screen that starts
// where another ends belongs to that screen only. Pure functions; every
// search takes the first match in the list's order.
namespace GeometriaScrivania {

bool contiene(Punto punto, const Rettangolo& rettangolo);
bool contieneAlcuno(Punto punto, std::span<const Rettangolo> rettangoli);
// The lower limit first: a screen narrower than a point gives its right limit.
Punto bloccaDentro(Punto punto, const Rettangolo& rettangolo);
// The smallest rectangle holding every one; (0, 0, 0, 0) for none.
Rettangolo unione(std::span<const Rettangolo> rettangoli);
// The first screen holding the point, else the first screen; none for none.
std::optional<Rettangolo> schermoDi(Punto punto, std::span<const Rettangolo> rettangoli);
// Moves the point along the delta in steps of at most 8 points (at most
// 4000 steps), passing onto adjacent screens, sliding along outer edges and
// never leaving the screens. A delta that is not finite, or no screen,
// leaves the point where it is.
Punto sposta(Punto punto, double dx, double dy, std::span<const Rettangolo> rettangoli);

} // namespace GeometriaScrivania
} // namespace orvanto
