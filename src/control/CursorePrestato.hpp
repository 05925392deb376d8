#pragma once

#include "platform/displays/Punto.hpp"

#include <optional>

namespace orvanto {

// Where the cursor was before a touch borrowed it. The first borrow of a
// series is the one given back.
struct CursorePrestato {
    std::optional<Punto> salvata;

    void salva(Punto punto) {
        if (!salvata) salvata = punto;
    }
    std::optional<Punto> riprendi() {
        auto punto = salvata;
        salvata.reset();
        return punto;
    }
    bool inPrestito() const { return salvata.has_value(); }
};

} // namespace orvanto
