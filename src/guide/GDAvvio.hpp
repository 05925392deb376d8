#pragma once

#include <utility>

namespace orvanto {

// The guide's part in the launch: where the wizard resumes and how the
// guide sits beside the start window.
struct GDAvvio {
    struct Punto {
        double x = 0;
        double y = 0;
        bool operator==(const Punto&) const = default;
    };
    struct Misura {
        double larghezza = 0;
        double altezza = 0;
    };
    struct Riquadro {
        Punto origine;
        Misura misura;
    };
    struct Decisione {
        int passo = 0;
        bool mostrata = false;
    };

    // Whether the guide was shown and closed; the wizard's step it was left at.
    static constexpr const char* chiaveMostrata = "guida.4_0.mostrata";
    static constexpr const char* chiavePasso = "guida.4_0.passo";

    // Where the launch's wizard resumes (its first step when none is stored)
    // and whether the guide was shown before.
    static Decisione decidi();
    static bool giaMostrata();
    // The guide closed with the wizard at `passo`: later launches resume it there.
    static void salvaChiusura(int passo);
    // The guide's and the picker's new top-left corners: side by side with a
    // 20-point gap, centred in `visibile` (screen coordinates, y downwards).
    static std::pair<Punto, Punto> affianca(Misura guida, Misura scelta, Riquadro visibile);
};

} // namespace orvanto
