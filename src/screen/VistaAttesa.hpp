#pragma once

#include "screen/StatoAttesa.hpp"
#include "screen/TintaSchermo.hpp"

#include <cstddef>
#include <string>

namespace orvanto {

// What the screen window's waiting settings show, from the stay-awake
// switch and the stored duration and mode.
struct VistaAttesa {
    bool durataAttiva = false;
    // The hours of the duration item to select.
    int oreMostrate = 0;
    TintaSchermo tintaDurata = TintaSchermo::terziaria;
    bool modoAttivo = false;
    // The mode's position among the segments.
    std::size_t segmento = 0;
    TintaSchermo tintaModo = TintaSchermo::terziaria;
    std::string nota;

    static VistaAttesa di(bool restaSveglio, DurataAttesa durata, ModoAttesa modo);
    // From the stored settings.
    static VistaAttesa salvata(bool restaSveglio);

    bool operator==(const VistaAttesa&) const = default;
};

} // namespace orvanto
