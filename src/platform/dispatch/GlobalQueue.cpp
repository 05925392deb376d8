#include "platform/dispatch/GlobalQueue.hpp"

#include "platform/dispatch/Deadlines.hpp"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>

namespace orvanto::GlobalQueue {
namespace {

struct Count {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;

    void add(int delta) {
        std::lock_guard guard(mutex);
        running += delta;
        if (running == 0) idle.notify_all();
    }
};

// Never destroyed: the last item may still be leaving it while the process ends.
Count& count() {
    static Count* c = new Count;
    return *c;
}

} // namespace

bool async(std::string_view label, std::function<void()> work) {
    count().add(1);
    try {
        std::thread([label = std::string(label), work = std::move(work)] {
            pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
            runWork(label, work);
            count().add(-1);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        count().add(-1);
        return false;
    }
}

std::size_t running() {
    std::lock_guard guard(count().mutex);
    return count().running;
}

bool waitIdle(Clock::Duration limit) {
    std::unique_lock lock(count().mutex);
    return count().idle.wait_for(lock, limit, [] { return count().running == 0; });
}

} // namespace orvanto::GlobalQueue
