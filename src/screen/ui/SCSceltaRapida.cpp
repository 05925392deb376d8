#include "screen/ui/SCSceltaRapida.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

void SCSceltaRapida::mostra() { Log::line("Orvanto", "SCSceltaRapida.mostra: scelta rapida degli schermi non ancora disponibile"); }

void SCSceltaRapida::chiudiAperta() {}

void SCSceltaRapida::scegli(const DispositivoSchermo&) {
    Log::line("Orvanto", "SCSceltaRapida.scegli: scelta rapida degli schermi non ancora disponibile");
}

std::optional<DispositivoSchermo> SCSceltaRapida::selezionato() { return std::nullopt; }

} // namespace orvanto
