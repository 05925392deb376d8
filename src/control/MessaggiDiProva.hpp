#pragma once

#include "peer/Messaggio.hpp"
#include "platform/displays/Displays.hpp"

#include <cstdint>
#include <string>

// Records and monitors made by hand, for the tests of this folder.
namespace orvanto::prova {

inline Messaggio messaggio(TipoMessaggio tipo, std::uint8_t giu = 0, std::uint16_t codice = 0, std::uint32_t flag = 0,
                           float x = 0, float y = 0, float a = 0, float b = 0) {
    Messaggio m{tipo};
    m.giu = giu;
    m.codice = codice;
    m.flag = flag;
    m.x = x;
    m.y = y;
    m.a = a;
    m.b = b;
    return m;
}

inline DisplayInfo monitor(std::uint32_t id, int x, int y, int larghezza, int altezza, bool primario) {
    DisplayInfo d;
    d.id = id;
    d.name = "DUMMY" + std::to_string(id - 1);
    d.x = x;
    d.y = y;
    d.width = larghezza;
    d.height = altezza;
    d.primary = primario;
    return d;
}

} // namespace orvanto::prova
