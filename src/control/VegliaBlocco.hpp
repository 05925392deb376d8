#pragma once

#include "platform/presence/X11ScreenSaverState.hpp"
#include "platform/session/LoginSession.hpp"

#include <functional>
#include <memory>

namespace orvanto {

class SleepDelay;
class WorkQueue;

// While this computer commands the other, whatever tells that a screen
// locker is about to take its grab brings the pointer home first: the
// interceptor's grab would make the locker's fail, and the screen would stay
// unlocked. logind's sleep, held back by a delay inhibitor until the pointer
// is home; its lock request, LockedHint, the session leaving the front and
// its IdleHint; the X screen saver turning on, which xss-lock and its kind
// start a locker on. Everything runs on `coda`.
class VegliaBlocco {
  public:
    using Salvaschermo =
        std::function<std::unique_ptr<X11ScreenSaverState::Osservazione>(WorkQueue&, std::function<void()>)>;

    static constexpr const char* motivoRitardo = "Orvanto: riporta qui mouse e tastiera prima dello stop";

    // Either source may be none: it then tells nothing.
    VegliaBlocco(std::shared_ptr<LoginSession> sessione, const Salvaschermo& salvaschermo, WorkQueue& coda,
                 std::function<void()> riprendi);
    ~VegliaBlocco();
    VegliaBlocco(const VegliaBlocco&) = delete;
    VegliaBlocco& operator=(const VegliaBlocco&) = delete;

  private:
    // Declared first: it outlives the delay that observes it.
    std::shared_ptr<LoginSession> sessione_;
    std::unique_ptr<SleepDelay> ritardo_;
    std::unique_ptr<X11ScreenSaverState::Osservazione> salvaschermo_;
};

} // namespace orvanto
