#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvanto {

class BusConnection;
class LoginSession;
class WorkQueue;

// Keeps the display awake while it lives: logind's idle inhibitor, the
// desktop's org.freedesktop.ScreenSaver inhibition on the session bus, and
// the X server's own screen saver and power-off timers suspended. Held when
// at least one of them was granted.
class PowerAssertion {
public:
    struct Esito {
        bool tenuto = false;
        // What holds the display ("logind, ScreenSaver, X"), or why nothing does.
        std::string dettaglio;
    };

    // Releases what it holds when destroyed; an answer still on its way is
    // then released as it comes, and not reported.
    class Tenuta {
    public:
        virtual ~Tenuta() = default;
    };

    virtual ~PowerAssertion() = default;

    // `why` is shown beside the inhibitors. `esito` runs once on `queue`,
    // when every part has answered, unless the hold is destroyed first;
    // `queue` outlives the hold.
    virtual std::unique_ptr<Tenuta> tieni(std::string why, WorkQueue& queue,
                                          std::function<void(const Esito&)> esito) = 0;

    // Any part may be left out: `login` none, `sessionBus` none, `xDisplay`
    // false.
    static std::shared_ptr<PowerAssertion> create(std::shared_ptr<LoginSession> login,
                                                  std::shared_ptr<BusConnection> sessionBus, bool xDisplay);
    // logind on the system bus, the session bus and the X server of DISPLAY.
    static std::shared_ptr<PowerAssertion> system();
};

} // namespace orvanto
