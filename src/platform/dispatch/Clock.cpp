#include "platform/dispatch/Clock.hpp"

namespace orvanto {
namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool watch(Watcher&) override { return false; }
    void unwatch(Watcher&) override {}
};

} // namespace

Clock& Clock::steady() {
    // Never destroyed: threads the process does not join may still read the
    // time while it exits.
    static SteadyClock* clock = new SteadyClock;
    return *clock;
}

} // namespace orvanto
