#include "platform/dispatch/GlobalQueue.hpp"

#include "platform/dispatch/Deadlines.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace orvanto::GlobalQueue {
namespace {

struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::list<std::string> running;
    bool stopped = false;
    std::vector<Interruption*> held;

    // Counts a thread; none once stopped, unless it runs already (Adopted).
    std::optional<std::list<std::string>::iterator> enter(std::string label, bool refusedOnceStopped) {
        std::lock_guard guard(mutex);
        if (stopped && refusedOnceStopped) return std::nullopt;
        return running.insert(running.end(), std::move(label));
    }

    void leave(std::list<std::string>::iterator entry) {
        std::lock_guard guard(mutex);
        running.erase(entry);
        if (running.empty()) idle.notify_all();
    }
};

// Never destroyed: it counts threads that nobody joins, and the last of them
// may leave it after anything could wait for it (a queue destroyed from its
// own work while static objects go, a program that ends without the way
// out).
State& state() {
    static State* s = new State;
    return *s;
}

} // namespace

bool async(std::string_view label, std::function<void()> work) {
    const auto entry = state().enter(std::string(label), true);
    if (!entry) return false;
    try {
        std::thread([label = std::string(label), work = std::move(work), entry = *entry]() mutable {
            pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
            runWork(label, work);
            // What the closure holds may reach anything as it goes: the item
            // counts until then.
            work = nullptr;
            state().leave(entry);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        state().leave(*entry);
        return false;
    }
}

std::size_t running() {
    std::lock_guard guard(state().mutex);
    return state().running.size();
}

std::vector<std::string> labels() {
    std::lock_guard guard(state().mutex);
    return {state().running.begin(), state().running.end()};
}

bool waitIdle(Clock::Duration limit) {
    std::unique_lock lock(state().mutex);
    return state().idle.wait_for(lock, limit, [] { return state().running.empty(); });
}

void stop() {
    State& s = state();
    // Under the lock, so that an Interruption being destroyed waits for its own.
    std::lock_guard guard(s.mutex);
    s.stopped = true;
    for (Interruption* interruption : std::exchange(s.held, {}))
        interruption->interrupt_();
}

Interruption::Interruption(std::function<void()> interrupt) : interrupt_(std::move(interrupt)) {
    State& s = state();
    {
        std::lock_guard guard(s.mutex);
        held_ = !s.stopped;
        if (held_) s.held.push_back(this);
    }
    if (!held_) interrupt_();
}

Interruption::~Interruption() {
    if (!held_) return;
    State& s = state();
    std::lock_guard guard(s.mutex);
    std::erase(s.held, this);
}

Adopted::Adopted(std::string label) : entry_(*state().enter(std::move(label), false)) {}

Adopted::~Adopted() { state().leave(entry_); }

} // namespace orvanto::GlobalQueue
