#pragma once

// For tests and pictures (links orvanto_control_testing): the control
// windows' environment on a clock that moves only when told, with a test
// engine and a permission whose answer the caller sets.

#include "control/TestMotoreControllo.hpp"
#include "control/ui/PCAmbiente.hpp"
#include "control/ui/PermessoAccessibilita.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <memory>

namespace orvanto {

struct BancoControllo {
    ManualClock clock;
    MainQueue principale{clock};
    std::shared_ptr<TestMotoreControllo> motore =
        TestMotoreControllo::crea(principale, DepositoControllo::predefiniti());
    bool concesso = true;
    // Fresh answers asked of the permission.
    int domande = 0;
    PermessoAccessibilita permesso{clock, [this] {
                                       ++domande;
                                       return concesso;
                                   }};

    PCAmbiente ambiente() { return {motore.get(), &principale, &permesso}; }
    // Time passes on the main queue's clock and what fell due runs.
    void scorri(Clock::Duration quanto) {
        clock.advance(quanto);
        principale.drain();
    }
};

} // namespace orvanto
