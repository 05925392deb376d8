#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {

class WorkQueue;

// One raw event of a master device, as XInput 2.2 reports it before any grab
// or window sees it.
struct RawEvent {
    enum class Kind : std::uint8_t { keyPress, keyRelease, buttonPress, buttonRelease, motion };

    // The press or release was made up by the server from a scroll-axis
    // motion of the same device (XIPointerEmulated).
    static constexpr std::uint32_t pointerEmulated = 1u << 16;

    Kind kind = Kind::motion;
    // The server's time stamp, in milliseconds.
    std::uint32_t time = 0;
    // The physical (slave) device the event came from.
    std::uint16_t device = 0;
    // The keycode (8..255) of a key event, the button (1..) of a button event.
    std::uint32_t detail = 0;
    std::uint32_t flags = 0;

    // Motion: the pointer's move after acceleration. A motion may carry one
    // axis only; an axis it does not carry reads false and 0. A device with
    // absolute axes (a tablet, a touchscreen) moves by the step from its
    // previous position, in desktop pixels, and by 0 on a new contact (more
    // than 0.2 s after its previous motion). XTest's jumps come from a
    // relative device and read as positions.
    bool hasX = false;
    bool hasY = false;
    double dx = 0;
    double dy = 0;
    // Motion: the device's scroll axes, in wheel clicks (a fraction for
    // smooth scrolling), signed as X's buttons: positive is down (button 5)
    // and right (button 7).
    double scrollVertical = 0;
    double scrollHorizontal = 0;
};

// What the keyboard holds at one moment.
struct KeyboardState {
    // Indexed by keycode.
    std::bitset<256> held;
    bool capsLock = false;
    // X's modifier mask (Shift 0x1, Lock 0x2, Control 0x4, Mod1 0x8 ...):
    // the other locks show in it, under the modifier the keymap gives them.
    std::uint16_t modifiers = 0;
};

// The raw key, button and motion events of the X server, for every master
// device, delivered whoever holds a grab (the layer speaks XInput 2.2: a 2.0
// client loses raw events during other clients' grabs). One connection per
// instance, read on inputQueue(); nothing connects before the first call.
// When the server goes away the handlers hear nothing more, until a later
// subscribe() or keyboard() reaches a server again.
class RawInput {
public:
    using Handler = std::function<void(const RawEvent&)>;

    // Events stop when it is destroyed; destroyed outside inputQueue(), it
    // waits for a handler that is running to end.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~RawInput() = default;

    // `handler` runs on inputQueue() for every raw event from now on. Null
    // when the server cannot be reached or lacks XInput 2.2.
    virtual std::unique_ptr<Subscription> subscribe(Handler handler) = 0;
    // The keys held, the Caps Lock state and the modifiers now, one request
    // each; nothing held and no lock when the server cannot be reached. Any
    // thread.
    virtual KeyboardState keyboard() = 0;

    // The X server named by `name` (DISPLAY when empty).
    static std::shared_ptr<RawInput> x11(std::string name = {});
    // The server named by DISPLAY, one instance for the whole process.
    static RawInput& shared();
};

} // namespace orvanto
