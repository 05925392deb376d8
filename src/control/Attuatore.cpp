#include "control/Attuatore.hpp"

#include "platform/displays/InputInjection.hpp"

namespace orvanto {

bool Attuatore::accessibilitaConcessa() {
    return InputInjection::available();
}

} // namespace orvanto
