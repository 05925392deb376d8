#include "screen/RitornoDopoStop.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

RitornoDopoStop& RitornoDopoStop::condiviso() {
    static RitornoDopoStop ritorno;
    return ritorno;
}

bool RitornoDopoStop::prendiAvvioDelRitorno() {
    Log::line("Orvanto", "RitornoDopoStop.prendiAvvioDelRitorno: non ancora disponibile");
    return false;
}

} // namespace orvanto
