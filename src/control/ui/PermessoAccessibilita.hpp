#pragma once

#include "platform/dispatch/Clock.hpp"

#include <functional>
#include <optional>

namespace orvanto {

// Whether input from another computer can be injected here, as the control
// windows ask it. The window's tick, its warning row and the start window's
// row all ask, and each fresh answer is a round trip to the X server, so an
// answer is kept for a second of the clock given.
class PermessoAccessibilita {
  public:
    using Domanda = std::function<bool()>;

    // `domanda` asks afresh; the default is the X server's answer.
    explicit PermessoAccessibilita(Clock& orologio, Domanda domanda = {});
    // On the main queue's clock.
    static PermessoAccessibilita& condiviso();

    bool concesso();

  private:
    Clock& orologio_;
    Domanda domanda_;
    std::optional<Clock::TimePoint> letta_;
    bool concesso_ = false;
};

} // namespace orvanto
