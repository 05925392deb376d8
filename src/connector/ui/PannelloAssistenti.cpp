#include "connector/ui/PannelloAssistenti.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

void PannelloAssistenti::mostra() { Log::line("Orvanto", "Finestra degli assistenti non ancora disponibile"); }

} // namespace orvanto
