#pragma once

#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvanto {

// The observers of one source of events, each with the queue its events go
// to. `Handle` is the observation type the source hands out: destroying it
// stops deliveries, and an event already posted is dropped on arrival.
// Safe from any thread.
template <class Events, class Handle> class EventObservers {
public:
    std::unique_ptr<Handle> add(WorkQueue& queue, Events events) {
        auto entry = std::make_shared<Entry>(queue, std::move(events));
        {
            std::lock_guard lock(shared_->mutex);
            shared_->entries.push_back(entry);
        }
        return std::make_unique<Token>(shared_, std::move(entry));
    }

    // Posts `deliver`, given each observer's events, to that observer's
    // queue. Posting under the lock that the handle's destruction takes means
    // nothing reaches a queue once its observation is gone (the queue may go
    // with it).
    void post(const std::function<void(const Events&)>& deliver) const {
        std::lock_guard lock(shared_->mutex);
        for (const auto& entry : shared_->entries)
            entry->queue.async([entry, deliver] {
                if (entry->alive) deliver(entry->events);
            });
    }

private:
    struct Entry {
        Entry(WorkQueue& queue, Events events) : queue(queue), events(std::move(events)) {}
        WorkQueue& queue;
        const Events events;
        std::atomic<bool> alive{true};
    };

    struct Shared {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };

    class Token final : public Handle {
    public:
        Token(std::weak_ptr<Shared> shared, std::shared_ptr<Entry> entry)
            : shared_(std::move(shared)), entry_(std::move(entry)) {}
        ~Token() override {
            entry_->alive = false;
            if (auto shared = shared_.lock()) {
                std::lock_guard lock(shared->mutex);
                std::erase(shared->entries, entry_);
            }
        }

    private:
        std::weak_ptr<Shared> shared_;
        std::shared_ptr<Entry> entry_;
    };

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace orvanto
