#include "screen/ui/SCFinestraDispositivo.hpp"

#include "foundation/Testo.hpp"
#include "platform/log/Log.hpp"

namespace orvanto {

void SCFinestraDispositivo::mostra(const DispositivoSchermo& dispositivo) {
    Log::line("Orvanto", "SCFinestraDispositivo.mostra: finestra del dispositivo non ancora disponibile per " +
                             Testo::perMostrare(dispositivo.servizio));
}

} // namespace orvanto
