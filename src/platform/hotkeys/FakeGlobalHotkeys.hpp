#pragma once

#include "platform/hotkeys/GlobalHotkeys.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvanto {

// Shortcuts pressed by hand, for tests of what uses the layer. Handlers are
// called on the pressing thread, in installation order, as the real layer
// calls them on its queue.
class FakeGlobalHotkeys final : public GlobalHotkeys {
  public:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyID id;
    };

    FakeGlobalHotkeys();
    ~FakeGlobalHotkeys() override;

    // The status the next registrations or installations answer (ok: accept).
    void refuseRegistrations(int status);
    void refuseHandlers(int status);

    // What is registered and installed now.
    std::vector<Registration> registrations() const;
    int handlers() const;

    // Presses the shortcut: the ids of its registrations go to the handlers
    // until one handles them. False when nothing is registered for it.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers);

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) override;
    Result installHandler(EventHandler handler) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
