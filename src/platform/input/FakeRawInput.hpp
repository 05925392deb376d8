#pragma once

#include "platform/input/RawInput.hpp"

#include <memory>

namespace orvanto {

// Raw events made by hand, for tests of what uses the layer. emit() calls
// the subscribers on the calling thread, in subscription order, as the real
// layer calls them on inputQueue(); run it there to be exact about threads.
class FakeRawInput final : public RawInput {
public:
    FakeRawInput();
    ~FakeRawInput() override;

    void emit(const RawEvent& event);
    // Shorthands for one event each.
    void key(std::uint32_t keycode, bool down, std::uint32_t time = 0);
    void button(std::uint32_t button, bool down, std::uint32_t time = 0, std::uint32_t flags = 0);
    void motion(double dx, double dy, std::uint32_t time = 0);
    void scroll(double vertical, double horizontal, std::uint32_t time = 0);

    // What keyboard() answers.
    void setKeyboard(const KeyboardState& state);
    // subscribe() answers null while refused (a server without XInput 2.2).
    void refuse(bool refused);
    int subscribers() const;

    std::unique_ptr<Subscription> subscribe(Handler handler) override;
    KeyboardState keyboard() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
