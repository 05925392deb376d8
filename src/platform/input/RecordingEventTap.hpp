#pragma once

#include "platform/input/EventTap.hpp"

#include <memory>
#include <vector>

namespace orvanto {

// Records what is asked of the tap, for tests of what uses the layer.
class RecordingEventTap final : public EventTap {
public:
    struct Call {
        enum class Kind { grab, release, passOn, hideCursor, showCursor, warp };
        Kind kind;
        std::int32_t x = 0; // warp only; the keycode of passOn
        std::int32_t y = 0;
        friend bool operator==(const Call&, const Call&) = default;
    };

    RecordingEventTap();
    ~RecordingEventTap() override;

    // What pointer() answers (none: the server is gone).
    void setPointer(std::optional<PointerState> pointer);
    // grab() answers false while refused, and records nothing then.
    void refuseGrab(bool refused);
    // passOn() loses the grab, as when another client took the keyboard.
    void losePassOn(bool lost);

    // Every successful grab, release, passOn, hide, show and warp, in order.
    std::vector<Call> calls() const;
    void clearCalls();
    bool grabbed() const;
    bool cursorHidden() const;
    int pointerQueries() const;

    std::optional<PointerState> pointer() override;
    bool grab() override;
    void release() override;
    bool passOn(std::uint8_t keycode) override;
    void hideCursor() override;
    void showCursor() override;
    void warp(std::int32_t x, std::int32_t y) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
