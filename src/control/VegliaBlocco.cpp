#include "control/VegliaBlocco.hpp"

#include "platform/session/SleepDelay.hpp"

#include <utility>

namespace orvanto {

VegliaBlocco::VegliaBlocco(std::shared_ptr<LoginSession> sessione, const Salvaschermo& salvaschermo,
                           WorkQueue& coda, std::function<void()> riprendi)
    : sessione_(std::move(sessione)) {
    if (sessione_)
        ritardo_ = std::make_unique<SleepDelay>(
            *sessione_, coda, motivoRitardo,
            LoginSession::Events{.changed =
                                     [riprendi](const LoginSession::State& stato) {
                                         if (stato.locked.value_or(false) || !stato.active.value_or(true) ||
                                             stato.idle.value_or(false))
                                             riprendi();
                                     },
                                 .willSleep = riprendi,
                                 .didWake = {},
                                 .lockRequested = riprendi});
    if (salvaschermo) salvaschermo_ = salvaschermo(coda, riprendi);
}

VegliaBlocco::~VegliaBlocco() = default;

} // namespace orvanto
