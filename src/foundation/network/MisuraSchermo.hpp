#pragma once

#include <utility>

// The pixel size of the virtual screen made for a phone's or tablet's panel.
namespace orvanto::MisuraSchermo {

struct Dimensione {
    int larghezza;
    int altezza;
    bool operator==(const Dimensione&) const = default;
};

inline constexpr Dimensione minimo{1600, 1050};

struct Margini {
    double sopra = 0;
    double sinistra = 0;
    double sotto = 0;
    double destra = 0;
    bool operator==(const Margini&) const = default;
};
inline constexpr Margini nessuno{};

// Landscape, multiples of 8, never below the minimum in either direction.
// A side that is not a positive finite number gives the minimum; a side too
// large for an int saturates at the largest multiple of 8 that one holds,
// which callers refuse with anything else above their own limit.
Dimensione pixel(double larghezza, double altezza, double fattore);
// How many percent larger the content is at that factor than at 1, in steps of 5.
int ingrandimento(double larghezza, double altezza, double fattore);

} // namespace orvanto::MisuraSchermo
