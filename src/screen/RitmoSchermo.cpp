#include "screen/RitmoSchermo.hpp"

#include <algorithm>

namespace orvanto {
namespace {

constexpr std::uint32_t massimoConto = 0xFFF;

std::uint32_t conto(int n) {
    return static_cast<std::uint32_t>(std::clamp<int>(n, 0, massimoConto));
}

} // namespace

std::uint32_t RitmoSchermo::parola(bool affanno, int disegnati, int decodificati) {
    return (affanno ? 1u : 0u) | conto(disegnati) << 4 | conto(decodificati) << 16;
}

RitmoSchermo::Letta RitmoSchermo::leggiParola(std::uint32_t parola) {
    return {(parola & 1u) != 0, static_cast<int>(parola >> 4 & massimoConto),
            static_cast<int>(parola >> 16 & massimoConto)};
}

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
