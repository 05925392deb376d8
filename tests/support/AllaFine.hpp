#pragma once

// Runs a closure when its scope ends, also when a test fails half-way: a
// server paused by the test goes on, an owner ends on its queue.

#include <functional>
#include <utility>

namespace orvanto {

class AllaFine {
public:
    explicit AllaFine(std::function<void()> fine) : fine_(std::move(fine)) {}
    ~AllaFine() { fine_(); }
    AllaFine(const AllaFine&) = delete;
    AllaFine& operator=(const AllaFine&) = delete;

private:
    std::function<void()> fine_;
};

} // namespace orvanto
