#include "screen/DecodificaFerma.hpp"

#include "foundation/Testo.hpp"
#include "peer/Messaggio.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto::SalutoSchermo {
namespace {

int lato(float valore) {
    if (!std::isfinite(valore)) return 0;
    return static_cast<int>(std::trunc(std::clamp(static_cast<double>(valore), 0.0, 99999.0)));
}

std::string formatoDi(std::uint8_t codec) {
    if (codec == 1) return "HEVC";
    if (codec == 0) return "H.264";
    return "formato " + std::to_string(codec);
}

} // namespace

DecodificaFerma DecodificaFerma::da(const Messaggio& segnale) {
    return {formatoDi(segnale.giu), static_cast<std::int32_t>(segnale.flag), lato(segnale.x),
            lato(segnale.y)};
}

std::string DecodificaFerma::descrizione(std::string_view nomeAltrui) const {
    return "❌ " + Testo::senzaControlli(nomeAltrui) + " non riesce a leggere il video: " + formato + " a " +
           std::to_string(larghezza) + "×" + std::to_string(altezza) +
           " non decodificabile (stato decoder=" + std::to_string(stato) + ")";
}

} // namespace orvanto::SalutoSchermo
