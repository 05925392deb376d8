#pragma once

#include "platform/input/EventTap.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// What the XTest devices of the server hold down: keys and buttons pressed
// through XTest stay down when the client that pressed them dies.
struct HeldByXTest {
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> buttons;
};

// Synthetic input through XTest, on a connection of its own. Events are sent
// at once and never wait for an answer. Any thread; calls are serialised.
class EventPoster {
public:
    virtual ~EventPoster() = default;

    // To a point in root-window pixels.
    virtual void moveTo(std::int32_t x, std::int32_t y) = 0;
    // X's buttons: 1 left, 2 middle, 3 right, 4..7 the wheels.
    virtual void button(std::uint8_t button, bool down) = 0;
    virtual void key(std::uint8_t keycode, bool down) = 0;

    // One round trip each; none, false or empty when the server cannot be
    // reached.
    virtual std::optional<PointerState> pointer() = 0;
    virtual bool capsLock() = 0;
    virtual HeldByXTest held() = 0;
    // Lets go of what the record of this process's presses (PressRecord)
    // lists and XTest still holds, and forgets the rest of that list: at
    // launch, what a killed run of ours left held, and never what another
    // XTest client holds. Answers what it let go of. Connects only when the
    // list is not empty.
    virtual HeldByXTest releaseRecorded() = 0;
    // Whether the server offers what posting and intercepting need: XTEST,
    // XInput 2.2 and XFIXES 4 (see InputSupport).
    virtual bool available() = 0;
    // Events lost since this poster was made because the connection broke
    // or could not be made (again). Never blocks.
    virtual std::uint64_t dropped() const = 0;

    // The X server named by `name` (DISPLAY when empty); connects on first use.
    static std::shared_ptr<EventPoster> x11(std::string name = {});
};

} // namespace orvanto
