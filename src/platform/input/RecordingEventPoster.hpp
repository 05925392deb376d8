#pragma once

#include "platform/input/EventPoster.hpp"

#include <memory>
#include <vector>

namespace orvanto {

// Records the events posted, for tests of what uses the layer. Posting
// changes nothing it answers: set those by hand.
class RecordingEventPoster final : public EventPoster {
public:
    struct Posted {
        enum class Kind { move, button, key };
        Kind kind;
        std::int32_t x = 0; // move
        std::int32_t y = 0;
        std::uint8_t code = 0; // button or keycode
        bool down = false;
        friend bool operator==(const Posted&, const Posted&) = default;

        static Posted move(std::int32_t x, std::int32_t y) { return {Kind::move, x, y, 0, false}; }
        static Posted press(Kind kind, std::uint8_t code, bool down) { return {kind, 0, 0, code, down}; }
    };

    RecordingEventPoster();
    ~RecordingEventPoster() override;

    std::vector<Posted> posted() const;
    void clearPosted();

    void setPointer(std::optional<PointerState> pointer);
    void setCapsLock(bool locked);
    void setHeld(HeldByXTest held);
    // What releaseRecorded() lets go of, once.
    void setRecorded(HeldByXTest recorded);
    void setAvailable(bool available);
    // While broken, what is posted is dropped and counted, as on a lost connection.
    void setBroken(bool broken);

    void moveTo(std::int32_t x, std::int32_t y) override;
    void button(std::uint8_t button, bool down) override;
    void key(std::uint8_t keycode, bool down) override;
    std::optional<PointerState> pointer() override;
    bool capsLock() override;
    HeldByXTest held() override;
    HeldByXTest releaseRecorded() override;
    bool available() override;
    std::uint64_t dropped() const override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
