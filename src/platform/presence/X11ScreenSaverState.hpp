#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvanto {
class WorkQueue;
}

// The X server's own screen saver (MIT-SCREEN-SAVER): whether it has blanked
// the screen now, and when it turns on.
namespace orvanto::X11ScreenSaverState {

// On for the server named by `display` (DISPLAY when empty); false when the
// server cannot be reached or lacks the extension. One connection per call.
bool attivo(const std::string& display = {});

// Stops the notices when destroyed; none runs after that.
class Osservazione {
  public:
    virtual ~Osservazione() = default;
};

// `acceso` runs on `coda` each time the saver turns on, by its time-out or
// forced (`xset s activate`): what xss-lock and its kind start a screen
// locker on. Read on a connection of its own; none when the server cannot
// be reached or lacks the extension. `coda` outlives the observation.
std::unique_ptr<Osservazione> osserva(WorkQueue& coda, std::function<void()> acceso,
                                      const std::string& display = {});

} // namespace orvanto::X11ScreenSaverState
