#pragma once

#include "platform/input/ActiveWindow.hpp"

#include <memory>
#include <vector>

namespace orvanto {

// The window in front set by hand, for tests of what uses the layer.
class FakeActiveWindow final : public ActiveWindow {
public:
    FakeActiveWindow();
    ~FakeActiveWindow() override;

    // Tells the observers, on their queues, when it changes.
    void set(std::optional<FrontWindow> front);
    // activate() of this window answers false from now on.
    void close(std::uint32_t window);
    // The windows activate() was asked for, in order.
    std::vector<std::uint32_t> activated() const;

    std::optional<FrontWindow> current() override;
    std::unique_ptr<Observation> observe(WorkQueue& queue, ChangeHandler handler) override;
    bool activate(std::uint32_t window) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
