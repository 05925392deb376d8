#include "screen/RitmoSchermo.hpp"

namespace orvanto {

bool RitmoSchermo::aggiorna(int decodificati, int disegnati) {
    if (decodificati < minimoDecodificati) return false;
    if (decodificati * quota > disegnati) {
        ++brutti;
        buoni = 0;
        if (brutti >= secondiDiFila && !affanno) {
            affanno = true;
            return true;
        }
        return false;
    }
    ++buoni;
    brutti = 0;
    if (buoni >= secondiDiFila && affanno) {
        affanno = false;
        return true;
    }
    return false;
}

} // namespace orvanto
