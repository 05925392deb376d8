#include "platform/notifications/NotificationCenter.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanto {

struct NotificationCenter::Registration::Entry {
    std::string name;
    HandlerConMittente handler;
    WorkQueue* queue;

    std::mutex mutex;
    std::condition_variable finished;
    bool active = true;
    // The threads running the handler now (a handler may post again).
    std::vector<std::thread::id> running;

    void deliver(const void* mittente) {
        {
            std::lock_guard lock(mutex);
            if (!active)
                return;
            running.push_back(std::this_thread::get_id());
        }
        struct Done {
            Entry& entry;
            ~Done() {
                std::lock_guard lock(entry.mutex);
                entry.running.erase(std::find(entry.running.begin(), entry.running.end(), std::this_thread::get_id()));
                entry.finished.notify_all();
            }
        } done{*this};
        handler(mittente);
    }

    void post(const std::shared_ptr<Entry>& self, const void* mittente) {
        // Under the lock, so that the queue cannot be gone: it outlives the
        // registration, and the registration deactivates under this lock.
        std::lock_guard lock(mutex);
        if (active)
            queue->async([self, mittente] { self->deliver(mittente); });
    }

    void deactivate() {
        std::unique_lock lock(mutex);
        active = false;
        const auto self = std::this_thread::get_id();
        finished.wait(lock, [&] {
            return std::all_of(running.begin(), running.end(), [&](std::thread::id id) { return id == self; });
        });
    }
};

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::map<std::string, std::vector<std::shared_ptr<Registration::Entry>>, std::less<>> observers;
};

NotificationCenter::Registration::Registration(std::weak_ptr<Impl> centre, std::shared_ptr<Entry> entry)
    : centre_(std::move(centre)), entry_(std::move(entry)) {}

NotificationCenter::Registration& NotificationCenter::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        centre_ = std::move(other.centre_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

NotificationCenter::Registration::~Registration() {
    release();
}

void NotificationCenter::Registration::release() {
    if (!entry_)
        return;
    if (auto centre = centre_.lock()) {
        std::lock_guard lock(centre->mutex);
        auto found = centre->observers.find(entry_->name);
        if (found != centre->observers.end()) {
            std::erase(found->second, entry_);
            if (found->second.empty())
                centre->observers.erase(found);
        }
    }
    entry_->deactivate();
    entry_.reset();
    centre_.reset();
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter centre;
    return centre;
}

namespace {

NotificationCenter::HandlerConMittente senzaMittente(NotificationCenter::Handler handler) {
    return [handler = std::move(handler)](const void*) { handler(); };
}

} // namespace

NotificationCenter::Registration NotificationCenter::addObserver(std::string name, Handler handler) {
    return add(std::move(name), nullptr, senzaMittente(std::move(handler)));
}

NotificationCenter::Registration NotificationCenter::addObserver(std::string name, WorkQueue& queue, Handler handler) {
    return add(std::move(name), &queue, senzaMittente(std::move(handler)));
}

NotificationCenter::Registration NotificationCenter::add(std::string name, WorkQueue* queue,
                                                         HandlerConMittente handler) {
    auto entry = std::make_shared<Registration::Entry>();
    entry->name = std::move(name);
    entry->handler = std::move(handler);
    entry->queue = queue;
    std::lock_guard lock(impl_->mutex);
    impl_->observers[entry->name].push_back(entry);
    return Registration(impl_, std::move(entry));
}

void NotificationCenter::post(std::string_view name, const void* mittente) {
    std::vector<std::shared_ptr<Registration::Entry>> entries;
    {
        std::lock_guard lock(impl_->mutex);
        const auto found = impl_->observers.find(name);
        if (found == impl_->observers.end())
            return;
        entries = found->second;
    }
    for (const auto& entry : entries) {
        if (entry->queue)
            entry->post(entry, mittente);
        else
            entry->deliver(mittente);
    }
}

} // namespace orvanto
