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

    // Stored as "guida.4_0.mostrata".
    static constexpr const char* chiaveMostrata = "guida.4_0.mostrata";

    // The wizard is not built yet: it starts at its first step, and counts
    // as shown once a launch has offered it, so that only the first launch
    // is taken for one.
    static Decisione decidi();
    static bool giaMostrata();
    static void segnaMostrata();
    // The guide's and the picker's new top-left corners: side by side with a
    // 20-point gap, centred in `visibile` (screen coordinates, y downwards).
    static std::pair<Punto, Punto> affianca(Misura guida, Misura scelta, Riquadro visibile);
};

} // namespace orvanto
