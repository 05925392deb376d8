#include "platform/displays/Displays.hpp"
#include "platform/displays/PixelWindow.hpp"
#include "platform/displays/X11DisplayQuery.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/shape.h>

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

class X11PixelWindow final : public PixelWindow {
public:
    X11PixelWindow(const std::string& name, const DisplayInfo& display) {
        int screenNumber = 0;
        connection_ = connect(name, &screenNumber);
        auto* c = connection_.get();
        xcb_screen_t* screen = screenOf(c, screenNumber);

        xcb_visualid_t visual = screen->root_visual;
        std::uint8_t depth = screen->root_depth;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
            if (d.data->depth != 32) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                    visual = v.data->visual_id;
                    depth = 32;
                    break;
                }
            }
            if (depth == 32) break;
        }
        alpha_ = depth == 32;

        window_ = xcb_generate_id(c);
        std::uint32_t mask = XCB_CW_OVERRIDE_REDIRECT;
        std::vector<std::uint32_t> values;
        if (alpha_) {
            // A visual other than the root's needs its own colormap and border.
            xcb_colormap_t colormap = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
            mask |= XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP;
            values = {0, 0, 1, colormap};
        } else {
            // No background: until painted the window shows what is under it.
            mask |= XCB_CW_BACK_PIXMAP;
            values = {XCB_BACK_PIXMAP_NONE, 1};
        }
        xcb_create_window(c, depth, window_, screen->root, static_cast<std::int16_t>(display.x),
                          static_cast<std::int16_t>(display.y + display.height - 1), 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values.data());
        // An empty input shape: clicks and motion go to what lies below.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0,
                             nullptr);
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_map_window(c, window_);
        xcb_flush(c);
        if (xcb_connection_has_error(c)) throw DisplaysError("the connection to the X server was lost");
    }

    void fill(std::uint32_t premultipliedArgb) override {
        auto* c = connection_.get();
        std::uint32_t pixel = alpha_ ? premultipliedArgb : premultipliedArgb & 0xFFFFFFu;
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &pixel);
        xcb_rectangle_t one{0, 0, 1, 1};
        xcb_poly_fill_rectangle(c, window_, gc_, 1, &one);
        xcb_flush(c);
    }

    bool hasAlpha() const override { return alpha_; }

private:
    Connection connection_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    bool alpha_ = false;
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

    std::unique_ptr<PixelWindow> openPixelWindow(const DisplayInfo& display) override {
        return std::make_unique<X11PixelWindow>(name_, display);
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
