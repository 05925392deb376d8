#include "platform/displays/Displays.hpp"
#include "platform/displays/X11DisplayQuery.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <xcb/dpms.h>
#include <xcb/randr.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace X11DisplayQuery;

// Changes are read on a connection of their own, on the layer's queue.
class X11Observation final : public Displays::Observation {
public:
    X11Observation(const std::string& name, WorkQueue& target, Displays::ChangeHandler handler)
        : name_(name), target_(target), handler_(std::move(handler)) {
        int screenNumber = 0;
        connection_ = connect(name_, &screenNumber);
        root_ = screenOf(connection_.get(), screenNumber)->root;
        before_ = query(connection_.get(), root_);
        xcb_randr_select_input(connection_.get(), root_,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        xcb_flush(connection_.get());
        // The source closes what it watches; xcb keeps its own descriptor.
        int watched = fcntl(xcb_get_file_descriptor(connection_.get()), F_DUPFD_CLOEXEC, 0);
        if (watched < 0) throw DisplaysError("the X connection cannot be watched");
        source_.emplace(queue_, watched, [this] { readEvents(); });
    }

    ~X11Observation() override {
        *alive_ = false;
        source_.reset();
    }

private:
    void readEvents() {
        auto* c = connection_.get();
        // Queries read replies and may pull in events without the descriptor
        // turning readable again, so events are drained until none is left.
        for (;;) {
            bool any = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                any = true;
                std::free(event);
            }
            if (xcb_connection_has_error(c)) {
                source_->cancel();
                return;
            }
            if (!any) return;
            std::vector<DisplayInfo> after;
            try {
                after = query(c, root_);
            } catch (const DisplaysError&) {
                source_->cancel();
                return;
            }
            if (after == before_) continue;
            target_.async([alive = alive_, handler = handler_, before = before_, after] {
                if (*alive) handler(before, after);
            });
            before_ = std::move(after);
        }
    }

    std::string name_;
    WorkQueue& target_;
    Displays::ChangeHandler handler_;
    Connection connection_;
    xcb_window_t root_ = 0;
    std::vector<DisplayInfo> before_;
    // Cleared by the destructor, read on the target queue: a change already
    // posted is dropped once its observation is gone.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    DispatchQueue queue_{"orvanto.displays"};
    std::optional<ReadSource> source_;
};

class X11Displays final : public Displays {
public:
    explicit X11Displays(std::string name) : name_(std::move(name)) {}

    std::vector<DisplayInfo> list() override {
        std::lock_guard lock(mutex_);
        auto* c = connection();
        return query(c, root_);
    }

    PointerPosition pointer() override {
        std::lock_guard lock(mutex_);
        auto* c = connection();
        Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root_), nullptr));
        if (!reply) throw DisplaysError("the connection to the X server was lost");
        return {reply->root_x, reply->root_y};
    }

    bool awake() override {
        std::lock_guard lock(mutex_);
        auto* c = connection();
        const auto* dpms = xcb_get_extension_data(c, &xcb_dpms_id);
        if (!dpms || !dpms->present) return true;
        Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
        return !info || !info->state || info->power_level == XCB_DPMS_DPMS_MODE_ON;
    }

    bool reachable() override {
        std::lock_guard lock(mutex_);
        try {
            auto* c = connection();
            // A round trip: a server that went away shows only when asked.
            Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            return reply != nullptr;
        } catch (const DisplaysError&) {
            return false;
        }
    }

    std::unique_ptr<Observation> observe(WorkQueue& queue, ChangeHandler handler) override {
        return std::make_unique<X11Observation>(name_, queue, std::move(handler));
    }

private:
    // A connection that broke (server restarted) is opened again once.
    xcb_connection_t* connection() {
        if (connection_ && !xcb_connection_has_error(connection_.get())) return connection_.get();
        connection_.reset();
        int screenNumber = 0;
        auto fresh = connect(name_, &screenNumber);
        root_ = screenOf(fresh.get(), screenNumber)->root;
        connection_ = std::move(fresh);
        return connection_.get();
    }

    std::string name_;
    std::mutex mutex_;
    Connection connection_;
    xcb_window_t root_ = 0;
};

} // namespace

std::shared_ptr<Displays> Displays::x11(std::string name) {
    return std::make_shared<X11Displays>(std::move(name));
}

Displays& Displays::shared() {
    static X11Displays displays{std::string{}};
    return displays;
}

} // namespace orvanto
