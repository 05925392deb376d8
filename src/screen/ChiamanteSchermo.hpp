#pragma once

#include "platform/interfaces/InterfaceInfo.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "screen/ErroreSchermo.hpp"
#include "screen/SalutoSchermo.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orvanto {

class CanaleControllo;
class ChiamataInCorso;

// Dials a screen and runs the requester's side of the handshake.
namespace ChiamanteSchermo {

using Esito = std::variant<std::shared_ptr<CanaleControllo>, ErroreSalutoSchermo>;

// Returns at once; the dial runs on a thread of its own. The code reaches
// `suCodice` and a screen's signal `suSegnale` on the main queue; then
// `completamento`, exactly once and on the main queue, gets the running
// channel or the error, whatever failed, and answers whether it keeps the
// channel. A screen pinned under the dispositivo's id that shows another
// key ends the dial with chiaveCambiata before this side has presented
// itself; one never pinned that says it remembers this computer
// (attendiAvviso) with nonAbbinato. A yes that followed the screen's digits
// (attendiCifre) pins the screen's key under the id once `completamento`
// has kept its channel: one the user cancelled vouches for nothing.
// `ruolo` is ruoloRichiesta, or ruoloRitorno for a session coming back
// after sleep.
void chiama(DispositivoSchermo dispositivo, std::shared_ptr<ChiamataInCorso> chiamata, std::uint8_t ruolo,
            std::function<void(std::string)> suCodice, std::function<void(SalutoSchermo::Segnale)> suSegnale,
            std::function<bool(Esito)> completamento, InterfaceInfo interfacce = InterfaceInfo::system());
// The same for a caller that keeps every channel it is given, which finds
// the pin written by the time it is told.
void chiama(DispositivoSchermo dispositivo, std::shared_ptr<ChiamataInCorso> chiamata, std::uint8_t ruolo,
            std::function<void(std::string)> suCodice, std::function<void(SalutoSchermo::Segnale)> suSegnale,
            std::function<void(Esito)> completamento, InterfaceInfo interfacce = InterfaceInfo::system());

} // namespace ChiamanteSchermo
} // namespace orvanto
