#include "platform/input/ActiveWindow.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/input/X11Connection.hpp"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>

namespace orvanto {

namespace {

struct Atoms {
    xcb_atom_t activeWindow = 0;
    xcb_atom_t pid = 0;
};

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, std::uint32_t words) {
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, words), nullptr));
}

std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

std::optional<FrontWindow> readFront(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms) {
    const auto active = property(c, root, atoms.activeWindow, XCB_ATOM_WINDOW, 1);
    const auto window = cardinal(active.get());
    if (!window || *window == XCB_NONE)
        return std::nullopt;
    FrontWindow front;
    front.window = *window;
    const auto pidCookie = xcb_get_property(c, 0, *window, atoms.pid, XCB_ATOM_CARDINAL, 0, 1);
    const auto classCookie = xcb_get_property(c, 0, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pidCookie, nullptr));
    Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, classCookie, nullptr));
    front.pid = static_cast<std::int32_t>(cardinal(pid.get()).value_or(0));
    if (wmClass && wmClass->format == 8) {
        // "instance\0class\0"
        const char* text = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const std::string both(text, static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
        const auto split = both.find('\0');
        front.instance = both.substr(0, split);
        if (split != std::string::npos)
            front.className = both.substr(split + 1, both.find('\0', split + 1) - split - 1);
    }
    return front;
}

// One observer: its handler runs on its queue until the observation goes.
struct Observer {
    WorkQueue* queue;
    ActiveWindow::ChangeHandler handler;
    // Recursive: an observation may end inside its own handler.
    std::recursive_mutex mutex;
    bool live = true;
};

// Property changes of the root, on a connection of its own read on
// inputQueue(), told to the observers on their queues.
class Watch {
public:
    explicit Watch(const std::string& name) : connection_(name) {}

    ~Watch() {
        // Cancelling waits for a read in progress on inputQueue().
        if (source_)
            source_->cancel();
    }

    bool start() {
        if (connection_.broken())
            return false;
        auto* c = connection_.get();
        atoms_ = {connection_.atom("_NET_ACTIVE_WINDOW"), connection_.atom("_NET_WM_PID")};
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(c, connection_.root(), XCB_CW_EVENT_MASK, mask);
        last_ = readFront(c, connection_.root(), atoms_);
        const int watched = fcntl(xcb_get_file_descriptor(c), F_DUPFD_CLOEXEC, 0);
        if (watched < 0)
            return false;
        source_.emplace(inputQueue(), watched, [this] { readEvents(); });
        return true;
    }

    bool broken() const { return connection_.broken(); }

    void add(std::shared_ptr<Observer> observer) {
        std::lock_guard lock(mutex_);
        observers_.push_back(std::move(observer));
    }

    void remove(const std::shared_ptr<Observer>& observer) {
        std::lock_guard lock(mutex_);
        std::erase(observers_, observer);
    }

private:
    void readEvents() {
        auto* c = connection_.get();
        // Reading the new window's properties may take in the next changes
        // too: those wait in xcb's queue, not on the descriptor.
        for (bool changed = true; changed;) {
            changed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                    changed = changed ||
                              reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == atoms_.activeWindow;
                std::free(event);
            }
            if (connection_.broken()) {
                source_->cancel();
                return;
            }
            if (changed)
                tell(readFront(c, connection_.root(), atoms_));
        }
    }

    void tell(const std::optional<FrontWindow>& front) {
        // The window manager may write the same window again.
        if (front == last_)
            return;
        last_ = front;
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_)
            observer->queue->async([observer, front] {
                std::lock_guard lock(observer->mutex);
                if (observer->live)
                    observer->handler(front);
            });
    }

    X11Connection connection_;
    Atoms atoms_;
    std::optional<FrontWindow> last_; // on inputQueue() after start()
    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::optional<ReadSource> source_;
};

class X11Observation final : public ActiveWindow::Observation {
public:
    X11Observation(std::shared_ptr<Watch> watch, std::shared_ptr<Observer> observer)
        : watch_(std::move(watch)), observer_(std::move(observer)) {}

    ~X11Observation() override {
        {
            std::lock_guard lock(observer_->mutex);
            observer_->live = false;
        }
        watch_->remove(observer_);
    }

private:
    std::shared_ptr<Watch> watch_;
    std::shared_ptr<Observer> observer_;
};

class X11ActiveWindow final : public ActiveWindow {
public:
    explicit X11ActiveWindow(std::string name) : name_(name), connection_(std::move(name)) {}

    std::optional<FrontWindow> current() override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection)
            return std::nullopt;
        return readFront(connection->get(), connection->root(), atoms_);
    }

    std::unique_ptr<Observation> observe(WorkQueue& queue, ChangeHandler handler) override {
        std::lock_guard lock(mutex_);
        if (!watch_ || watch_->broken()) {
            auto watch = std::make_shared<Watch>(name_);
            if (!watch->start())
                return nullptr;
            watch_ = std::move(watch);
        }
        auto observer = std::make_shared<Observer>();
        observer->queue = &queue;
        observer->handler = std::move(handler);
        watch_->add(observer);
        return std::make_unique<X11Observation>(watch_, std::move(observer));
    }

    bool activate(std::uint32_t window) override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection)
            return false;
        auto* c = connection->get();
        Reply<xcb_get_window_attributes_reply_t> exists(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!exists)
            return false;
        // As a pager asks (source 2): window managers honour it over their
        // rules against applications stealing the focus.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atoms_.activeWindow;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, connection->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        return true;
    }

private:
    // Under mutex_.
    X11Connection* ready() {
        bool renewed = false;
        auto* connection = connection_.get(&renewed);
        if (connection && renewed)
            atoms_ = {connection->atom("_NET_ACTIVE_WINDOW"), connection->atom("_NET_WM_PID")};
        return connection;
    }

    const std::string name_;
    std::mutex mutex_;
    LazyConnection connection_;
    Atoms atoms_;
    std::shared_ptr<Watch> watch_;
};

} // namespace

std::shared_ptr<ActiveWindow> ActiveWindow::x11(std::string name) {
    return std::make_shared<X11ActiveWindow>(std::move(name));
}

} // namespace orvanto
