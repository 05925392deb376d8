#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace orvanto {

class WorkQueue;

// Key codes and modifier masks of shortcuts as the application writes them:
// the virtual key codes of an ANSI keyboard and the modifier bits of the
// Mac, whatever the keyboard under the running desktop. Command is the
// Super key there, Option the Alt key.
namespace HotkeyKey {
inline constexpr std::uint32_t s = 1;
inline constexpr std::uint32_t x = 7;
inline constexpr std::uint32_t e = 14;
inline constexpr std::uint32_t r = 15;
inline constexpr std::uint32_t returnKey = 36;
inline constexpr std::uint32_t m = 46;
inline constexpr std::uint32_t space = 49;
} // namespace HotkeyKey

namespace HotkeyModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace HotkeyModifier

// System-wide shortcuts: a shortcut registered here is reported while any
// other application is in front. A press goes, on the layer's queue, to the
// installed handlers in the order they were installed until one of them
// answers that it handled it.
class GlobalHotkeys {
  public:
    struct HotKeyID {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
    };

    // Answers true when the press was for it.
    using EventHandler = std::function<bool(const HotKeyID& pressed)>;

    // A registration or an installed handler; destroying it undoes it.
    class Token {
      public:
        explicit Token(std::function<void()> undo) : undo_(std::move(undo)) {}
        ~Token() { undo_(); }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

      private:
        std::function<void()> undo_;
    };

    // Statuses: 0 when done; an X protocol error code when the server
    // refused (10, BadAccess: another client holds the shortcut); below 0
    // when the layer itself cannot.
    static constexpr int ok = 0;
    static constexpr int noServer = -1;
    // Key grabs of X reach no other window of a Wayland session.
    static constexpr int waylandSession = -2;
    // A key code or modifier this keyboard or this layer does not have.
    static constexpr int keyUnavailable = -3;

    struct Result {
        int status = ok;
        std::unique_ptr<Token> token; // set exactly when status is ok
    };

    virtual ~GlobalHotkeys() = default;

    // On the layer's queue only.
    virtual Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) = 0;
    virtual Result installHandler(EventHandler handler) = 0;

    // Key grabs on the root window of the X server `name` (DISPLAY when
    // empty), with handlers called on `queue`. Connects on first use.
    static std::shared_ptr<GlobalHotkeys> x11(WorkQueue& queue, std::string name = {});
    // The layer of this desktop session, handlers on `queue`: X11 key grabs,
    // or in a Wayland session a layer that refuses with waylandSession.
    static std::shared_ptr<GlobalHotkeys> forSession(WorkQueue& queue);
    // forSession on the process's main queue, made on first use.
    static std::shared_ptr<GlobalHotkeys> application();
};

} // namespace orvanto
