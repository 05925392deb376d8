#include "transfer/PortaFinestraFT.hpp"

#include "platform/log/Log.hpp"

#include <utility>

namespace orvanto {
namespace {

void nonDisponibile() {
    static bool detto = false;
    if (!std::exchange(detto, true))
        Log::line("Trasferimento", "finestra dei trasferimenti non ancora disponibile");
}

PortaFinestraFT sostituta() {
    return {
        [](const std::string&, const std::string&, int, ConsensiFile::Risposta) { nonDisponibile(); },
        [] { nonDisponibile(); },
        [](const std::string&, const std::string&) { nonDisponibile(); },
        [] { nonDisponibile(); },
    };
}

} // namespace

PortaFinestraFT& PortaFinestraFT::attuale() {
    static PortaFinestraFT porta = sostituta();
    return porta;
}

void PortaFinestraFT::imposta(PortaFinestraFT porta) {
    attuale() = std::move(porta);
}

} // namespace orvanto
