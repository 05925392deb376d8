#include "transfer/ui/FTSceltaRapida.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

void FTSceltaRapida::mostra() {
    Log::line("Orvanto", "FTSceltaRapida.mostra: scelta rapida dei file non ancora disponibile");
}

} // namespace orvanto
