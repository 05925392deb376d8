#pragma once

// Paints the moving test pattern (support/PaintedFrames.hpp) with its frame
// numbers on the rectangle of one output of an X server, read from RandR, in
// an override-redirect window of its own: one frame on request, or a steady
// rate on its own thread. A frame's paint time is CLOCK_MONOTONIC when the
// server has done the request (a round trip after it).

#include "support/PaintedFrames.hpp"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

namespace orvanto {

inline std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The outputs of `display` that drive a CRTC, by name, with their rectangles.
inline std::map<std::string, PixelRect> litOutputs(const std::string& display) {
    std::map<std::string, PixelRect> lit;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return lit;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* resources = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (resources) {
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources); ++i) {
            auto* output = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr);
            if (output && output->crtc != XCB_NONE) {
                auto* crtc = xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, resources->config_timestamp), nullptr);
                if (crtc && crtc->mode != XCB_NONE)
                    lit[std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output)),
                                    static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output)))] =
                        {crtc->x, crtc->y, crtc->width, crtc->height};
                std::free(crtc);
            }
            std::free(output);
        }
        std::free(resources);
    }
    xcb_disconnect(c);
    return lit;
}

class TestPainter {
public:
    TestPainter(const std::string& display, PixelRect rect) : rect_(rect), c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) {
            failure_ = "cannot connect to " + display;
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        if (screen->root_depth != 24) {
            failure_ = "the painter needs a depth of 24";
            return;
        }
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {1}; // override-redirect: no window manager moves it
        xcb_create_window(c_, 24, window_, screen->root, static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                          static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        attachSharedMemory();
        roundTrip();
    }
    ~TestPainter() {
        stop();
        if (!xcb_connection_has_error(c_)) {
            if (segment_) xcb_shm_detach(c_, segment_);
            if (window_) xcb_destroy_window(c_, window_);
            roundTrip();
        }
        if (shared_) ::shmdt(shared_);
        xcb_disconnect(c_);
    }
    TestPainter(const TestPainter&) = delete;
    TestPainter& operator=(const TestPainter&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    const PixelRect& rect() const { return rect_; }

    // Paints frame `number` now; its paint time.
    std::int64_t paint(std::uint32_t number) { return put(paintedFrame(number, rect_.width, rect_.height), number); }
    // Paints a picture of the caller's, known by `number` (which its strip
    // should carry); its paint time.
    std::int64_t paint(const Picture& frame, std::uint32_t number) { return put(frame, number); }

    // Paints `first`, `first` + 1 ... at `fps` frames a second until stop().
    // A frame late by more than a period is painted at once and the beat
    // kept from there; none is skipped. With a `cycle`, frames 0 to
    // `cycle` - 1 are made once, before the first paint, and painted in
    // turn from `first` modulo `cycle`: for a large output at a rate that
    // making each frame anew would not keep in a slow build.
    void start(int fps, std::uint32_t first = 1, std::uint32_t cycle = 0) {
        stop();
        running_ = true;
        thread_ = std::thread([this, fps, first, cycle] {
            const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
            std::vector<Picture> made;
            for (std::uint32_t number = 0; number < cycle; ++number)
                made.push_back(paintedFrame(number, rect_.width, rect_.height));
            auto next = std::chrono::steady_clock::now();
            Picture frame = cycle ? Picture() : paintedFrame(first, rect_.width, rect_.height);
            for (std::uint32_t number = first; running_; ++number) {
                std::this_thread::sleep_until(next);
                if (cycle)
                    put(made[number % cycle], number % cycle);
                else
                    put(frame, number);
                next = std::max(next + period, std::chrono::steady_clock::now() - period);
                if (!cycle) frame = paintedFrame(number + 1, rect_.width, rect_.height);
            }
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

    // Paint times so far, by frame number.
    std::map<std::uint32_t, std::int64_t> painted() const {
        std::lock_guard guard(mutex_);
        return painted_;
    }
    std::optional<std::uint32_t> last() const {
        std::lock_guard guard(mutex_);
        if (painted_.empty()) return std::nullopt;
        return painted_.rbegin()->first;
    }
    // The rate's period as it was kept: the median gap between paint times.
    std::chrono::nanoseconds medianPeriod() const {
        std::vector<std::int64_t> gaps;
        std::lock_guard guard(mutex_);
        for (auto it = painted_.begin(); it != painted_.end() && std::next(it) != painted_.end(); ++it)
            gaps.push_back(std::next(it)->second - it->second);
        if (gaps.empty()) return {};
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
        return std::chrono::nanoseconds(gaps[gaps.size() / 2]);
    }

private:
    std::int64_t put(const Picture& frame, std::uint32_t number) {
        const std::size_t bytes = frame.pixels.size() * 4;
        if (shared_) {
            std::memcpy(shared_, frame.pixels.data(), bytes);
            xcb_shm_put_image(c_, window_, gc_, static_cast<std::uint16_t>(frame.width), static_cast<std::uint16_t>(frame.height),
                              0, 0, static_cast<std::uint16_t>(frame.width), static_cast<std::uint16_t>(frame.height), 0, 0,
                              24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        } else {
            // In bands that fit one request.
            const int rows = std::max(1, static_cast<int>(xcb_get_maximum_request_length(c_) * 4 / 2) / (frame.width * 4));
            for (int y = 0; y < frame.height; y += rows) {
                const int n = std::min(rows, frame.height - y);
                xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(frame.width),
                              static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, 24,
                              static_cast<std::uint32_t>(n * frame.width * 4),
                              reinterpret_cast<const std::uint8_t*>(&frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width)]));
            }
        }
        roundTrip();
        const std::int64_t now = monotonicNanoseconds();
        std::lock_guard guard(mutex_);
        painted_[number] = now;
        return now;
    }

    void attachSharedMemory() {
        auto* version = xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
        const bool present = version != nullptr;
        std::free(version);
        if (!present) return;
        const std::size_t bytes = static_cast<std::size_t>(rect_.width) * static_cast<std::size_t>(rect_.height) * 4;
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return;
        void* address = ::shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return;
        }
        segment_ = xcb_generate_id(c_);
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, segment_, static_cast<std::uint32_t>(id), 0));
        ::shmctl(id, IPC_RMID, nullptr); // gone once both sides let go
        if (error) {
            std::free(error);
            ::shmdt(address);
            segment_ = 0;
            return;
        }
        shared_ = address;
    }

    void roundTrip() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    PixelRect rect_;
    xcb_connection_t* c_;
    std::string failure_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_shm_seg_t segment_ = 0;
    void* shared_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::int64_t> painted_;
};

} // namespace orvanto
