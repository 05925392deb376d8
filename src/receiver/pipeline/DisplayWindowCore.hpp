#pragma once

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace orvanto {

class WorkQueue;

// The display window's full-screen transitions and its two-stage close,
// over a small window interface: a full-screen window first leaves full
// screen, waits until the window system confirms it, and only then closes;
// after a waiting time it closes anyway. The windows still closing are kept
// alive in a list shared by the process, and callbacks can wait for that
// list to empty. Everything on the main queue, whose timers carry the delays.
//
// Owned through a std::shared_ptr: the closing list holds windows strongly.
class DisplayWindowCore : public std::enable_shared_from_this<DisplayWindowCore> {
  public:
    enum class Transizione { willEnter, didEnter, willExit, didExit };

    virtual ~DisplayWindowCore() = default;
    DisplayWindowCore(const DisplayWindowCore&) = delete;
    DisplayWindowCore& operator=(const DisplayWindowCore&) = delete;

    // When set, a close request of the user goes to it instead of closing.
    std::function<void()> onChiusuraRichiesta;

    // Shows the window in front of the others, with the keyboard's focus.
    virtual void mostra() = 0;
    virtual bool visibile() const = 0;
    // Whether the window system has the window in full screen.
    virtual bool inTuttoSchermo() const = 0;
    // Asks the window system to enter full screen, or to leave it; the
    // window reports willEnter or willExit at once, didEnter or didExit
    // when the window system confirms.
    virtual void alternaTuttoSchermo() = 0;

    // A transition reported by the window.
    void transizione(Transizione transizione);
    // A full-screen transition is under way.
    bool animazioneTuttoSchermo() const { return animazione_; }

    // The user asked to close the window: true when it may close, false
    // when the request went to onChiusuraRichiesta.
    bool richiestaDiChiusura();

    // Closes the window, leaving full screen first: at once when it is not
    // in full screen and no transition runs, otherwise once the window
    // system confirms the exit, or after `attesa`.
    void chiudiUscendoDalTuttoSchermo(Clock::Duration attesa = std::chrono::seconds(4));

    // Runs `callback` at once when no window is closing, otherwise once the
    // last of them has closed, after those given before it.
    static void whenClosingDone(std::function<void()> callback);
    // How many windows are closing now.
    static std::size_t chiusureInCorso();

  protected:
    explicit DisplayWindowCore(WorkQueue& main) : main_(main) {}

    // Takes the window off the screen and closes it (it is not destroyed).
    virtual void ordinaFuoriEChiudi() = 0;

  private:
    struct Chiusura {
        bool fatta = false;
    };

    void provaUscita();
    void concludiChiusura(bool scaduto);
    // Runs `step` for this closing only, while the window lives.
    std::function<void()> perQuestaChiusura(void (DisplayWindowCore::*step)());

    WorkQueue& main_;
    bool animazione_ = false;
    std::shared_ptr<Chiusura> chiusura_;
};

} // namespace orvanto
