#include "control/ui/PermessoAccessibilita.hpp"

#include "control/Attuatore.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <chrono>

namespace orvanto {

PermessoAccessibilita::PermessoAccessibilita(Clock& orologio, Domanda domanda)
    : orologio_(orologio), domanda_(domanda ? std::move(domanda) : Domanda(&Attuatore::accessibilitaConcessa)) {}

PermessoAccessibilita& PermessoAccessibilita::condiviso() {
    static PermessoAccessibilita permesso(MainQueue::shared().clock());
    return permesso;
}

bool PermessoAccessibilita::concesso() {
    const Clock::TimePoint adesso = orologio_.now();
    if (!letta_ || adesso - *letta_ >= std::chrono::seconds(1)) {
        concesso_ = domanda_();
        letta_ = adesso;
    }
    return concesso_;
}

} // namespace orvanto
