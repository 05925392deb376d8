#include "control/ui/PCAmbiente.hpp"

#include "control/MotoreControllo.hpp"
#include "control/ui/PermessoAccessibilita.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace orvanto {

PCAmbiente PCAmbiente::vero() {
    return {&MotoreControllo::condiviso(), &MainQueue::shared(), &PermessoAccessibilita::condiviso()};
}

} // namespace orvanto
