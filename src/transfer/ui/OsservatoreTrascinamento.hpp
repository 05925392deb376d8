#pragma once

#include "platform/input/RawInput.hpp"

#include <QPoint>

#include <functional>
#include <memory>

namespace orvanto {

class EventTap;
class WorkQueue;

// The left button's presses and releases, and the pointer's moves while it
// is down, of every client of the X server: passive raw events, no grab.
// Only button 1's changes and, while it is down, the latest move (the rest
// coalesced) leave the input queue; the handler runs on `principale` with
// the pointer's position then, in root pixels. Destroying it stops the
// handler, also for what was already on its way.
class OsservatoreTrascinamento {
  public:
    enum class Gesto { premuto, rilasciato, trascinato };
    using Gestore = std::function<void(Gesto, QPoint)>;

    // Null when the server gives no raw events (no XInput 2.2).
    static std::unique_ptr<OsservatoreTrascinamento> installa(RawInput& input, std::shared_ptr<EventTap> puntatore,
                                                              WorkQueue& principale, Gestore gestore);
    ~OsservatoreTrascinamento();

    struct Stato;

  private:
    OsservatoreTrascinamento() = default;
    std::shared_ptr<Stato> stato_;
    // Declared last: gone, and no handler running, before the state goes.
    std::unique_ptr<RawInput::Subscription> iscrizione_;
};

} // namespace orvanto
