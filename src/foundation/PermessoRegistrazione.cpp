#include "foundation/PermessoRegistrazione.hpp"

#include "platform/displays/Displays.hpp"

namespace orvanto::PermessoRegistrazione {

bool verifica() {
    return verifica(Displays::shared());
}

bool verifica(Displays& displays) {
    return displays.reachable();
}

bool richiedi() {
    return verifica();
}

bool richiedi(Displays& displays) {
    return verifica(displays);
}

} // namespace orvanto::PermessoRegistrazione
