#include "sender/pipeline/GiudizioCursoreVideo.hpp"

#include <cstdio>

namespace orvanto::GiudizioCursoreVideo {

std::string giudica(bool encoderSostituito, double cursore, double accettati, double codificati, double senzaNovita,
                    double tetto) {
    constexpr const char* nonArrivano = "⚠️ catturati sì, ma non arrivano tutti a destinazione";
    if (cursore < cursoreMinimo) return "mano ferma — niente da dire";
    if (encoderSostituito) return "encoder sostituito in questa finestra — misura non confrontabile";
    const double base = tetto > 0 && tetto < cursore ? tetto : cursore;
    const double attesi = soglia * base;
    if (codificati >= attesi) return "il video segue la mano ✓";
    if (accettati >= attesi) return nonArrivano;
    if (senzaNovita < 0 || accettati + senzaNovita < attesi) return "⚠️ il cursore si muove e il video non segue";
    if (codificati < soglia * accettati && accettati - codificati >= 2) return nonArrivano;
    char text[256];
    std::snprintf(text, sizeof text,
                  "lo schermo cambia meno del cursore (%.0f/s senza novità per la cattura X11): spedito tutto "
                  "quello che è cambiato",
                  senzaNovita);
    return text;
}

} // namespace orvanto::GiudizioCursoreVideo
