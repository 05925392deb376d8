#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// The window in front as the window manager says (_NET_ACTIVE_WINDOW).
struct FrontWindow {
    std::uint32_t window = 0;
    // Its _NET_WM_PID; 0 when it has none.
    std::int32_t pid = 0;
    // Its WM_CLASS: instance and class names; empty when it has none.
    std::string instance;
    std::string className;

    friend bool operator==(const FrontWindow&, const FrontWindow&) = default;
};

class ActiveWindow {
public:
    using ChangeHandler = std::function<void(const std::optional<FrontWindow>&)>;

    // Stops delivering changes when destroyed; no handler runs after that.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~ActiveWindow() = default;

    // None when no window is in front, no window manager says, or the server
    // cannot be reached.
    virtual std::optional<FrontWindow> current() = 0;
    // `handler` runs on `queue` after every change of the window in front.
    // Null when the server cannot be reached.
    virtual std::unique_ptr<Observation> observe(WorkQueue& queue, ChangeHandler handler) = 0;
    // Asks the window manager to bring `window` to the front, as a pager does.
    // False when the window no longer exists.
    virtual bool activate(std::uint32_t window) = 0;

    // The X server named by `name` (DISPLAY when empty); connects on first use.
    static std::shared_ptr<ActiveWindow> x11(std::string name = {});
};

} // namespace orvanto
