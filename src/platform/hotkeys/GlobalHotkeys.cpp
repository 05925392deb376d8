#include "platform/hotkeys/GlobalHotkeys.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <cstdlib>
#include <string_view>

namespace orvanto {
namespace {

class RefusingHotkeys final : public GlobalHotkeys {
  public:
    explicit RefusingHotkeys(int status) : status_(status) {}

    Result registerHotKey(std::uint32_t, std::uint32_t, HotKeyID) override { return {status_, nullptr}; }
    Result installHandler(EventHandler) override { return {status_, nullptr}; }

  private:
    int status_;
};

bool inWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

} // namespace

std::shared_ptr<GlobalHotkeys> GlobalHotkeys::forSession(WorkQueue& queue) {
    // Under Wayland an X server, if any, is only Xwayland: its grabs see
    // keys only while one of its own windows has the focus.
    if (inWaylandSession()) return std::make_shared<RefusingHotkeys>(waylandSession);
    return x11(queue);
}

std::shared_ptr<GlobalHotkeys> GlobalHotkeys::application() {
    static const std::shared_ptr<GlobalHotkeys> layer = forSession(MainQueue::shared());
    return layer;
}

} // namespace orvanto
