#pragma once

#include "platform/dispatch/Clock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// Runs one work item; an exception escaping it is logged with the queue's
// label and goes no further, so one faulty item never stops a queue.
void runWork(std::string_view label, const std::function<void()>& work) noexcept;

// The delayed work and timers of one queue, ordered by deadline (ties in
// the order they were added). Safe from any thread; the owning queue runs
// what is due on its own thread and is told when to look again.
class Deadlines final : public Clock::Watcher {
public:
    // A repeating or cancellable entry, re-added by itself after firing.
    class Timer {
    public:
        virtual void fire(Deadlines& deadlines, Clock::TimePoint deadline) = 0;

    protected:
        ~Timer() = default;

    private:
        friend class Deadlines;
        std::pair<Clock::TimePoint, std::uint64_t> key_{};
    };

    // `wake`: an entry became the earliest; `moved`: a hand-moved clock moved.
    // Both are called with the entries' lock held, so that once close() has
    // returned no call is under way and the owner may go; they must not call
    // back into these deadlines.
    struct Owner {
        std::function<void()> wake;
        std::function<std::future<void>()> moved;
    };

    Deadlines(std::string label, Clock& clock);

    // Starts telling `owner`; answers whether the clock is moved by hand
    // (then nothing needs to be waited for in real time).
    bool open(Owner owner);
    // Stops telling the owner and drops every entry; later adds are ignored.
    void close();

    void add(Clock::TimePoint deadline, std::function<void()> work);
    // `wake` false is for re-adding from inside runDue(), whose caller looks
    // at next() afterwards anyway.
    void add(Clock::TimePoint deadline, std::shared_ptr<Timer> timer, bool wake = true);
    void erase(const Timer& timer);

    std::optional<Clock::TimePoint> next() const;
    // Runs, in deadline order, every entry due at the clock's present time.
    void runDue();

    Clock& clock() const { return clock_; }
    const std::string& label() const { return label_; }

    std::future<void> timeMoved() override;

private:
    using Key = std::pair<Clock::TimePoint, std::uint64_t>;
    struct Entry {
        std::function<void()> work;
        std::shared_ptr<Timer> timer;
    };

    void insert(Clock::TimePoint deadline, Entry entry, bool wake);

    const std::string label_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::uint64_t sequence_ = 0;
    bool open_ = false;
    bool closed_ = false;
    Owner owner_;
};

} // namespace orvanto
