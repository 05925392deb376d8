#pragma once

#include "mirror/ModelloSpecchio.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace orvanto {

// A rectangle in the window's coordinates: origin at the top left, in points.
struct RettangoloSpecchio {
    double x = 0;
    double y = 0;
    double larghezza = 0;
    double altezza = 0;

    double destra() const { return x + larghezza; }
    double sotto() const { return y + altezza; }
    double centroX() const { return x + larghezza / 2; }
    double centroY() const { return y + altezza / 2; }

    bool operator==(const RettangoloSpecchio&) const = default;
};

struct FormaArrotondata {
    RettangoloSpecchio rettangolo;
    double raggio = 0;

    bool operator==(const FormaArrotondata&) const = default;
};

// Where everything of a mirror window goes, for a picture of `larghezza` ×
// `altezza` pixels, drawn as `modello`, taking `grandezza` of the visible
// height of a screen whose visible frame is `visibileLarghezza` ×
// `visibileAltezza`.
struct GeometriaSpecchio {
    static constexpr double margine = 4;
    static constexpr double diametroTondo = 28;

    struct Richiesta {
        int larghezza = 1170;
        int altezza = 2532;
        ModelloSpecchio modello;
        double grandezza = 0.85;
        double visibileLarghezza = 0;
        double visibileAltezza = 0;
        bool destraSinistra = false;
    };

    double larghezzaFinestra = 0;
    double altezzaFinestra = 0;
    bool orizzontale = false;
    // The picture's shorter side, every share's unit.
    double lato = 0;
    FormaArrotondata cornice;
    FormaArrotondata schermo;
    std::optional<FormaArrotondata> tacca;
    // The home ring's bounding square.
    std::optional<RettangoloSpecchio> tastoHome;
    std::vector<FormaArrotondata> tasti;
    RettangoloSpecchio etichetta;
    RettangoloSpecchio tondo;

    // None without a visible frame.
    static std::optional<GeometriaSpecchio> calcola(const Richiesta& richiesta);

    // The Esc hint fits a picture of this width.
    static bool escCiSta(double larghezzaSchermo, double larghezzaTesto, double larghezzaRiga);

    struct Pannello {
        RettangoloSpecchio fondo;
        // The hint row, when shown.
        std::optional<RettangoloSpecchio> riga;
    };
    // The dark panel behind a text of `testoLarghezza` × `testoAltezza` at
    // the top of `etichetta`, with the hint row of `riga` (its fitting
    // width and height) below it when shown.
    static Pannello pannello(const RettangoloSpecchio& etichetta, double testoLarghezza, double testoAltezza,
                             std::optional<std::pair<double, double>> riga);
};

} // namespace orvanto
