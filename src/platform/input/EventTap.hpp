#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

// The pointer as the server knows it, in root-window pixels.
struct PointerState {
    // X's button masks of `mask`.
    static constexpr std::uint16_t buttonMasks = 0x1f00;

    std::int32_t x = 0;
    std::int32_t y = 0;
    // X's key-and-button mask: Shift 0x1, Lock 0x2, Control 0x4, Button1 0x100 ...
    std::uint16_t mask = 0;

    bool buttonsHeld() const { return (mask & buttonMasks) != 0; }
};

// Takes this machine's pointer and keyboard away from every other client
// while control is on the other computer. The grab sits on a window of our
// own (override-redirect, InputOnly, mapped over the whole root): a grab on
// the root by a client that selects raw events of master devices would cut
// off its own raw events. The server undoes it all when the process ends,
// however it ends. Any thread; calls are serialised.
class EventTap {
public:
    virtual ~EventTap() = default;

    // One round trip. None when the server cannot be reached.
    virtual std::optional<PointerState> pointer() = 0;
    // Maps the window and grabs pointer and keyboard on it. False when the
    // server refuses (another client holds a grab: an open menu) or cannot
    // be reached; then nothing is left grabbed or mapped.
    virtual bool grab() = 0;
    // Ungrabs and unmaps; done when it returns (another client's grab that
    // follows succeeds). Nothing when not grabbed.
    virtual void release() = 0;
    // Gives one tap of a key to this machine's other programs while the
    // keyboard is grabbed: lets go of the keyboard, presses and releases the
    // key through XTest, and takes the keyboard back. False when another
    // client took the keyboard meanwhile: then nothing is left grabbed or
    // mapped. True, doing nothing, when not grabbed.
    virtual bool passOn(std::uint8_t keycode) = 0;
    // Hide and show the cursor (XFixes); each does nothing when the cursor
    // already is so, or when the server lacks XFIXES 4.
    virtual void hideCursor() = 0;
    virtual void showCursor() = 0;
    // Moves the pointer without a raw event: no echo reaches the subscribers
    // of RawInput. No round trip.
    virtual void warp(std::int32_t x, std::int32_t y) = 0;

    // The X server named by `name` (DISPLAY when empty); connects on first use.
    static std::shared_ptr<EventTap> x11(std::string name = {});
};

} // namespace orvanto
