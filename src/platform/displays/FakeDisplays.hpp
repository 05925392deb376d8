#pragma once

#include "platform/displays/Displays.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanto {

// Monitors set by hand, for tests of what uses the layer.
class FakeDisplays final : public Displays {
public:
    FakeDisplays();
    ~FakeDisplays() override;

    // The list every call answers.
    void set(std::vector<DisplayInfo> displays);
    // Lists answered once each, in order, before the one set().
    void queue(std::vector<DisplayInfo> displays);
    // Makes list() throw DisplaysError with this text and reachable() answer
    // false (empty: stop failing).
    void failWith(std::string description);
    void setPointer(PointerPosition position);
    void setAwake(bool awake);
    // Tells the observers, on their queues, that the list is now `displays`.
    void change(std::vector<DisplayInfo> displays);

    int listCalls() const;

    std::vector<DisplayInfo> list() override;
    PointerPosition pointer() override;
    bool awake() override;
    bool reachable() override;
    std::unique_ptr<Observation> observe(WorkQueue& queue, ChangeHandler handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
