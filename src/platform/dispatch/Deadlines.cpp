#include "platform/dispatch/Deadlines.hpp"

#include "platform/log/Log.hpp"

#include <exception>
#include <string>

namespace orvanto {

void runWork(std::string_view label, const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (const std::exception& error) {
        Log::line("Dispatch", "Work item on \"" + std::string(label) + "\" threw: " + error.what());
    } catch (...) {
        Log::line("Dispatch", "Work item on \"" + std::string(label) + "\" threw a non-standard exception");
    }
}

Deadlines::Deadlines(std::string label, Clock& clock) : label_(std::move(label)), clock_(clock) {}

bool Deadlines::open(Owner owner) {
    {
        std::lock_guard guard(mutex_);
        owner_ = std::move(owner);
        open_ = true;
    }
    return clock_.watch(*this);
}

void Deadlines::close() {
    clock_.unwatch(*this);
    std::map<Key, Entry> dropped;
    {
        // Waits for a call to the owner that is under way; none starts after.
        std::lock_guard guard(mutex_);
        closed_ = true;
        dropped.swap(entries_);
    }
    // Captures are released outside the lock: their destructors may cancel
    // timers of this very queue.
}

void Deadlines::add(Clock::TimePoint deadline, std::function<void()> work) {
    insert(deadline, Entry{std::move(work), nullptr}, true);
}

void Deadlines::add(Clock::TimePoint deadline, std::shared_ptr<Timer> timer, bool wake) {
    insert(deadline, Entry{{}, std::move(timer)}, wake);
}

void Deadlines::insert(Clock::TimePoint deadline, Entry entry, bool wake) {
    std::lock_guard guard(mutex_);
    if (closed_) return;
    Key key{deadline, sequence_++};
    if (entry.timer) entry.timer->key_ = key;
    auto at = entries_.emplace(key, std::move(entry)).first;
    if (wake && open_ && at == entries_.begin() && owner_.wake) owner_.wake();
}

void Deadlines::erase(const Timer& timer) {
    std::shared_ptr<Timer> released;
    std::lock_guard guard(mutex_);
    auto at = entries_.find(timer.key_);
    if (at == entries_.end() || at->second.timer.get() != &timer) return;
    // The last owner may be this entry: let it go after the lock.
    released = std::move(at->second.timer);
    entries_.erase(at);
}

std::optional<Clock::TimePoint> Deadlines::next() const {
    std::lock_guard guard(mutex_);
    if (entries_.empty()) return std::nullopt;
    return entries_.begin()->first.first;
}

void Deadlines::runDue() {
    const Clock::TimePoint now = clock_.now();
    for (;;) {
        Clock::TimePoint deadline;
        Entry entry;
        {
            std::lock_guard guard(mutex_);
            if (entries_.empty() || entries_.begin()->first.first > now) return;
            auto node = entries_.extract(entries_.begin());
            deadline = node.key().first;
            entry = std::move(node.mapped());
        }
        if (entry.timer)
            entry.timer->fire(*this, deadline);
        else
            runWork(label_, entry.work);
    }
}

std::future<void> Deadlines::timeMoved() {
    std::lock_guard guard(mutex_);
    if (closed_ || !open_ || !owner_.moved) return {};
    return owner_.moved();
}

} // namespace orvanto
