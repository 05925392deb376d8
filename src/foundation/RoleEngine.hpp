#pragma once

#include <functional>

namespace orvanto {

// What the application holds of a running role: the sender's or the
// receiver's engine. At most one exists at a time.
class RoleEngine {
public:
    virtual ~RoleEngine() = default;

    // Called by the engine when the user asks, from its own menus or
    // windows, to change role.
    std::function<void()> onChangeModeRequested;

    // Starts the role: its menus, windows and pipeline.
    virtual void start() = 0;
    // Stops the role completely and closes its windows; a second call
    // changes nothing.
    virtual void stop() = 0;
};

} // namespace orvanto
