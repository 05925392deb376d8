#include "platform/capture/CaptureStream.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/displays/X11DisplayQuery.hpp"
#include "platform/log/Log.hpp"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace X11DisplayQuery;

// Capture numbers rise across the streams of the process, so that a
// restarted stream never numbers a picture as an earlier one.
std::atomic<std::uint32_t> ultimaCattura{0};

std::uint64_t monotonicNs() {
    timespec adesso{};
    ::clock_gettime(CLOCK_MONOTONIC, &adesso);
    return static_cast<std::uint64_t>(adesso.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(adesso.tv_nsec);
}

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame over memory owned elsewhere (the shared segment, a pool picture):
// the converter takes references to its buffer, so it needs one, and
// dropping it frees nothing.
Frame borrowedFrame(AVPixelFormat format, int width, int height, std::uint8_t* const data[], const int stride[],
                    int planes, std::size_t bytes) {
    Frame frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    for (int i = 0; i < planes; ++i) {
        frame->data[i] = data[i];
        frame->linesize[i] = stride[i];
    }
    frame->buf[0] = av_buffer_create(data[0], bytes, [](void*, std::uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0]) return nullptr;
    return frame;
}

// The picture of the server's root window, read a monitor at a time.
struct Rectangle {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool intersects(std::int32_t ox, std::int32_t oy, std::int32_t ow, std::int32_t oh) const {
        return ox < x + width && x < ox + ow && oy < y + height && y < oy + oh;
    }
};

class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(const std::string& name, const CaptureConfig& config, DispatchQueue& queue, Handlers handlers)
        : config_(config), queue_(queue), handlers_(std::move(handlers)) {
        try {
            int screenNumber = 0;
            connection_ = connect(name, &screenNumber);
            screen_ = screenOf(connection_.get(), screenNumber);
        } catch (const DisplaysError& e) {
            throw CaptureError(e.what());
        }
        auto* c = connection_.get();
        checkPixelFormat();
        monitor_ = findMonitor();

        for (auto [extension, name] : {std::pair{&xcb_damage_id, "DAMAGE"}, std::pair{&xcb_xfixes_id, "XFIXES"}})
            if (const auto* data = xcb_get_extension_data(c, extension); !data || !data->present)
                throw CaptureError(std::string("the X server lacks the ") + name + " extension");
        damageEvent_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        randrEvents_ = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));

        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, screen_->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        region_ = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region_, 0, nullptr);
        xcb_randr_select_input(c, screen_->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        attachSharedMemory();
        applyOutput();
        if (xcb_connection_has_error(c)) throw CaptureError("the connection to the X server was lost");
    }

    ~X11CaptureStream() override {
        stop();
        detachSharedMemory();
    }

    void start() override {
        stopped_ = false;
        forceFrame_ = true;
        newGrid();
        timer_.emplace(queue_, interval(), [this] { beat(); });
        watchEvents();
    }

    void stop() override {
        timer_.reset();
        soon_.reset();
        soonArmed_ = false;
        followUntil_.reset();
        events_.reset();
        stopped_ = true;
    }

    void requestFrame() override { forceFrame_ = true; }

    void update(const CaptureConfig& config) override {
        if (config.width < 1 || config.height < 1) throw CaptureError("an empty output size");
        bool rateChanged = config.frameRate != config_.frameRate;
        config_.width = config.width;
        config_.height = config.height;
        config_.frameRate = config.frameRate;
        config_.queueDepth = config.queueDepth;
        config_.showsCursor = config.showsCursor;
        applyOutput();
        forceFrame_ = true;
        if (rateChanged) newGrid();
        if (rateChanged && timer_) timer_.emplace(queue_, interval(), [this] { beat(); });
    }

private:
    Clock::Duration interval() const {
        return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(1.0 / std::max(1, config_.frameRate)));
    }

    void checkPixelFormat() {
        const xcb_setup_t* setup = xcb_get_setup(connection_.get());
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            throw CaptureError("the X server's images are not in little-endian order");
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
            if (f.data->depth == screen_->root_depth && f.data->bits_per_pixel == 32 &&
                (screen_->root_depth == 24 || screen_->root_depth == 32))
                return;
        throw CaptureError("the X server's screen depth " + std::to_string(screen_->root_depth) +
                           " is not 24-bit colour in 32-bit pixels");
    }

    Rectangle findMonitor() {
        std::vector<DisplayInfo> displays;
        try {
            displays = query(connection_.get(), screen_->root);
        } catch (const DisplaysError& e) {
            throw CaptureError(e.what());
        }
        for (const auto& d : displays)
            if (d.id == config_.displayID) return {d.x, d.y, d.width, d.height};
        throw CaptureError("monitor " + std::to_string(config_.displayID) + " is not active");
    }

    void attachSharedMemory() {
        detachSharedMemory();
        auto* c = connection_.get();
        const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
        std::size_t bytes = static_cast<std::size_t>(monitor_.width) * static_cast<std::size_t>(monitor_.height) * 4;
        if (shm && shm->present) {
            int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (id >= 0) {
                void* address = ::shmat(id, nullptr, 0);
                if (address != reinterpret_cast<void*>(-1)) {
                    xcb_shm_seg_t segment = xcb_generate_id(c);
                    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0));
                    if (!error) {
                        segment_ = segment;
                        shmAddress_ = static_cast<std::uint8_t*>(address);
                    } else {
                        std::free(error);
                        ::shmdt(address);
                    }
                }
                // Marked for removal now, the segment goes with the last detach,
                // even when this process dies.
                ::shmctl(id, IPC_RMID, nullptr);
            }
        }
        if (!shmAddress_) {
            static std::once_flag logged;
            std::call_once(logged, [] {
                Log::line("ScreenCapture", "MIT-SHM non disponibile: la cattura legge le immagini senza memoria "
                                           "condivisa (più lenta)");
            });
        }
    }

    void detachSharedMemory() {
        if (!shmAddress_) return;
        if (connection_ && !xcb_connection_has_error(connection_.get())) {
            xcb_shm_detach(connection_.get(), segment_);
            // The server must let go of the segment before it goes.
            std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
        }
        ::shmdt(shmAddress_);
        shmAddress_ = nullptr;
    }

    void applyOutput() {
        pool_.clear();
        last_.reset();
        for (int i = 0; i < std::max(1, config_.queueDepth); ++i)
            pool_.push_back(std::make_shared<PixelBuffer>(config_.width, config_.height));
        scaler_.reset();
    }

    SwsContext* scaler() {
        if (scaler_) return scaler_.get();
        scaler_.reset(sws_alloc_context());
        // One worker per core, each on a band of rows: a 1080p picture
        // converted on one thread takes about half of a 60 Hz frame's time.
        if (!scaler_ || av_opt_set_int(scaler_.get(), "srcw", monitor_.width, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "srch", monitor_.height, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "src_format", AV_PIX_FMT_BGR0, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "dstw", config_.width, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "dsth", config_.height, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "dst_format", AV_PIX_FMT_NV12, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "sws_flags", SWS_BILINEAR, 0) < 0 ||
            av_opt_set_int(scaler_.get(), "threads", 0, 0) < 0 ||
            sws_init_context(scaler_.get(), nullptr, nullptr) < 0) {
            scaler_.reset();
            throw CaptureError("no converter from the screen's pixels to NV12");
        }
        // Screen pixels are full-range RGB; the stream is BT.709 in video range.
        sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        return scaler_.get();
    }

    // A buffer nobody else holds. The last delivered picture counts as free
    // when this stream alone keeps it (for idle samples): it is the one that
    // the new picture replaces, and with a single buffer no other exists.
    std::shared_ptr<PixelBuffer> freeBuffer() {
        std::shared_ptr<PixelBuffer> last;
        for (auto& buffer : pool_) {
            const bool isLast = buffer == last_;
            if (buffer.use_count() != (isLast ? 2 : 1)) continue;
            if (!isLast) {
                // Pairs with the release of the last holder's reference, so
                // that its reads are over before this writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                return buffer;
            }
            last = buffer;
        }
        if (last) std::atomic_thread_fence(std::memory_order_acquire);
        return last;
    }

    void fail(const std::string& why) {
        timer_.reset();
        soon_.reset();
        // Cancelled, not destroyed: this may run inside the watch's own handler.
        if (events_) events_->cancel();
        stopped_ = true;
        if (handlers_.onStop) handlers_.onStop(CaptureError(why));
    }

    // A change goes out when its damage arrives, not at the next beat: the
    // server's notices are read as they come, on the sample queue. Without
    // the watch the beat alone finds the changes.
    void watchEvents() {
        const int fd = ::fcntl(xcb_get_file_descriptor(connection_.get()), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return;
        try {
            events_.emplace(queue_, fd, [this] { eventsArrived(); });
        } catch (const std::system_error&) {
        }
    }

    void eventsArrived() {
        if (stopped_) return;
        if (!readEvents(false)) return;
        if (pending_) captureSoon();
    }

    // Reads what the server sent (only what the connection already holds
    // when `queuedOnly`): notes damage on the monitor in pending_ and
    // follows a change of the layout. False once the stream failed.
    bool readEvents(bool queuedOnly) {
        auto* c = connection_.get();
        freshDamage_ = false;
        try {
            for (;;) {
                bool damaged = false, layout = false;
                while (xcb_generic_event_t* event = queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
                    std::uint8_t type = event->response_type & 0x7f;
                    if (type == damageEvent_) damaged = true;
                    else if (type == randrEvents_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvents_ + XCB_RANDR_NOTIFY)
                        layout = true;
                    std::free(event);
                }
                if (layout) followLayout();
                if (!damaged) break;
                if (damageOnMonitor()) {
                    freshDamage_ = true;
                    lastDamage_ = queue_.clock().now();
                    if (!pending_) {
                        pending_ = true;
                        pendingSince_ = lastDamage_;
                        if (tempi_.dannoVisto == 0) tempi_.dannoVisto = monotonicNs();
                    }
                }
                // Notices that came in with the answer wait in the connection.
                queuedOnly = true;
            }
        } catch (const CaptureError& e) {
            fail(e.what());
            return false;
        }
        if (xcb_connection_has_error(c)) {
            fail("the connection to the X server was lost");
            return false;
        }
        return true;
    }

    void followLayout() {
        Rectangle before = monitor_;
        try {
            monitor_ = findMonitor();
        } catch (const CaptureError&) {
            throw CaptureError("the captured monitor " + std::to_string(config_.displayID) +
                               " was turned off or removed");
        }
        if (monitor_.width != before.width || monitor_.height != before.height) {
            attachSharedMemory();
            scaler_.reset();
        }
        if (monitor_.x != before.x || monitor_.y != before.y || monitor_.width != before.width ||
            monitor_.height != before.height)
            forceFrame_ = true;
    }

    // Takes the damage seen so far and rearms the notice: whether any of it
    // lies on the monitor.
    bool damageOnMonitor() {
        auto* c = connection_.get();
        xcb_damage_subtract(c, damage_, XCB_NONE, region_);
        Reply<xcb_xfixes_fetch_region_reply_t> region(
            xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
        if (!region) return false;
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(region.get());
        int count = xcb_xfixes_fetch_region_rectangles_length(region.get());
        for (int i = 0; i < count; ++i)
            if (monitor_.intersects(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height))
                return true;
        return false;
    }

    // Every beat gives a sample: a still screen an idle one, a change (a
    // moved pointer, damage the watch missed, a picture asked for) a new
    // picture as soon as the rate allows.
    void beat() {
        if (stopped_) return;
        if (!readEvents(false)) return;
        bool changed = pending_ || forceFrame_ || !last_;
        if (config_.showsCursor) {
            Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
                xcb_xfixes_get_cursor_image_reply(connection_.get(), xcb_xfixes_get_cursor_image(connection_.get()), nullptr));
            if (cursor && cursorMoved(*cursor)) changed = true;
        }
        if (changed) {
            captureSoon();
            return;
        }
        deliver(FrameStatus::idle, last_, sinceEpoch(queue_.clock().now()));
    }

    // Pictures keep to a grid of one frame interval, as a display's refresh
    // would: a change is taken at once unless it comes over a quarter of an
    // interval before its slot on the grid, and then at the slot's start.
    // The grid moves only when a change comes over an interval late, so a
    // source painting at the rate is never held back by the jitter of both.
    //
    // A source painting at the rate a fraction of an interval ahead of the
    // grid would wait at every picture. Once it has several times in a row,
    // the grid follows it: changes are let go by until a picture would come
    // over an interval late, and the first change after that is taken as it
    // arrives. Over an interval late, it moves the grid, and the admission's
    // deadline with it, onto the source's own beat; two pictures are given
    // up once for every picture after them to go out when painted. Should no
    // change come within an interval, the one waiting goes out then.
    void captureSoon() {
        const auto now = queue_.clock().now();
        if (followUntil_ && pending_ && !forceFrame_) {
            if (now >= *followUntil_ && freshDamage_) capture(now, false);
            else captureAt(*followUntil_ + interval() * 5 / 4, now);
            return;
        }
        if (!last_ || !dueAt_ || now >= *dueAt_ - interval() / 4) {
            capture(now, false);
            return;
        }
        captureAt(*dueAt_ - interval() / 4, now);
    }

    void captureAt(Clock::TimePoint at, Clock::TimePoint now) {
        if (soonArmed_) return;
        soonArmed_ = true;
        soon_.emplace(queue_, std::max(at - now, Clock::Duration::zero()), [this] {
            if (!stopped_) capture(queue_.clock().now(), true);
        }, DispatchTimer::Repeat::once);
    }

    void newGrid() {
        dueAt_.reset();
        followUntil_.reset();
        previousChange_.reset();
        aheadInARow_ = 0;
    }

    // Whether the picture just taken was held back for a source painting at
    // the rate: its change came in one go (no damage an eighth of an
    // interval after the first, as a faster source would add while it
    // waits) and an interval after the change before, give or take an eighth.
    void noteAhead(bool heldBack, bool following) {
        const auto period = interval();
        const auto near = [&](Clock::Duration d, Clock::Duration to) { return d > to - period / 8 && d < to + period / 8; };
        const bool ahead = heldBack && !following && pendingSince_ && lastDamage_ && previousChange_ &&
                           *lastDamage_ - *pendingSince_ < period / 8 && near(*pendingSince_ - *previousChange_, period);
        previousChange_ = pendingSince_;
        aheadInARow_ = ahead ? aheadInARow_ + 1 : 0;
        if (aheadInARow_ < aheadToFollow) return;
        aheadInARow_ = 0;
        // Past this, a picture comes over an interval after its slot.
        followUntil_ = *dueAt_ + period + std::chrono::milliseconds(1);
    }

    // The next slot on the grid after a picture taken at `when`.
    void nextSlot(Clock::TimePoint when) {
        const auto period = interval();
        if (!dueAt_ || when < *dueAt_ - period) dueAt_ = when + period;
        else if ((*dueAt_ += period) < when) dueAt_ = when + period;
    }

    // `heldBack`: by the grid, until a timer let it go.
    void capture(Clock::TimePoint when, bool heldBack) {
        auto* c = connection_.get();
        // This picture takes what a capture armed for later would have.
        if (std::exchange(soonArmed_, false)) soon_.reset();
        const bool following = std::exchange(followUntil_, std::nullopt).has_value();
        const auto now = sinceEpoch(when);
        auto target = freeBuffer();
        // Every picture is still held downstream: this delivers a sample
        // without a picture, which the owner counts, and the change goes out
        // with the first beat after a picture is let go.
        if (!target) {
            forceFrame_ = true;
            deliver(FrameStatus::complete, nullptr, now);
            return;
        }
        Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;
        if (config_.showsCursor) {
            cursor.reset(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
            if (cursor) cursorMoved(*cursor);
        }
        // The read takes every change made so far.
        pending_ = false;
        std::uint8_t* pixels = read();
        if (!pixels) {
            if (xcb_connection_has_error(c)) fail("the connection to the X server was lost");
            else forceFrame_ = true;
            return;
        }
        if (cursor) drawCursor(*cursor);
        tempi_.catturato = monotonicNs();
        try {
            convert(pixels, *target);
        } catch (const CaptureError& e) {
            fail(e.what());
            return;
        }
        tempi_.convertito = monotonicNs();
        target->numera(ultimaCattura.fetch_add(1, std::memory_order_relaxed) + 1);
        forceFrame_ = false;
        last_ = target;
        nextSlot(when);
        noteAhead(heldBack, following);
        pendingSince_.reset();
        lastDamage_.reset();
        deliver(FrameStatus::complete, std::move(target), now, std::exchange(tempi_, {}));
        // Damage that came in with the answers is waiting in the connection.
        if (!stopped_ && readEvents(true) && pending_) captureSoon();
    }

    static std::chrono::nanoseconds sinceEpoch(Clock::TimePoint at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    }

    // The frame API, unlike sws_scale(), spreads the work over the
    // converter's threads.
    void convert(std::uint8_t* pixels, PixelBuffer& target) {
        SwsContext* converter = scaler();
        std::uint8_t* const source[] = {pixels};
        const int sourceStride[] = {monitor_.width * 4};
        std::uint8_t* const destination[] = {target.luma(), target.chroma()};
        const int destinationStride[] = {target.lumaStride(), target.chromaStride()};
        const std::size_t destinationBytes =
            static_cast<std::size_t>(target.chroma() - target.luma()) +
            static_cast<std::size_t>(target.chromaStride()) * static_cast<std::size_t>(target.chromaHeight());
        Frame in = borrowedFrame(AV_PIX_FMT_BGR0, monitor_.width, monitor_.height, source, sourceStride, 1,
                                 static_cast<std::size_t>(sourceStride[0]) * static_cast<std::size_t>(monitor_.height));
        Frame out = borrowedFrame(AV_PIX_FMT_NV12, config_.width, config_.height, destination, destinationStride, 2,
                                  destinationBytes);
        if (!in || !out || sws_scale_frame(converter, out.get(), in.get()) < 0)
            throw CaptureError("the conversion of the screen's pixels to NV12 failed");
    }

    void deliver(FrameStatus status, std::shared_ptr<const PixelBuffer> image, std::chrono::nanoseconds at,
                 CapturedSample::Tempi tempi = {}) {
        CapturedSample sample;
        sample.tempi = tempi;
        sample.status = status;
        sample.buffer.image = std::move(image);
        sample.buffer.presentationTime = at;
        sample.buffer.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(interval());
        if (handlers_.onSample) handlers_.onSample(sample);
    }

    bool cursorMoved(const xcb_xfixes_get_cursor_image_reply_t& cursor) {
        Rectangle now{cursor.x - cursor.xhot, cursor.y - cursor.yhot, cursor.width, cursor.height};
        bool moved = cursor.cursor_serial != cursorSerial_ || now.x != cursorAt_.x || now.y != cursorAt_.y;
        bool touches = monitor_.intersects(now.x, now.y, now.width, now.height) ||
                       monitor_.intersects(cursorAt_.x, cursorAt_.y, cursorAt_.width, cursorAt_.height);
        cursorSerial_ = cursor.cursor_serial;
        cursorAt_ = now;
        return moved && touches;
    }

    // The monitor's pixels, 32 bits each in B, G, R, X order; null when the
    // server did not answer.
    std::uint8_t* read() {
        auto* c = connection_.get();
        auto x = static_cast<std::int16_t>(monitor_.x), y = static_cast<std::int16_t>(monitor_.y);
        auto w = static_cast<std::uint16_t>(monitor_.width), h = static_cast<std::uint16_t>(monitor_.height);
        if (shmAddress_) {
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c, xcb_shm_get_image(c, screen_->root, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                nullptr));
            return reply ? shmAddress_ : nullptr;
        }
        plainImage_.reset(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, x, y, w, h, ~0u), nullptr));
        if (!plainImage_ || xcb_get_image_data_length(plainImage_.get()) < monitor_.width * monitor_.height * 4)
            return nullptr;
        return xcb_get_image_data(plainImage_.get());
    }

    // X11 leaves the pointer out of its images: it is blended in here, from
    // its premultiplied ARGB sprite.
    void drawCursor(const xcb_xfixes_get_cursor_image_reply_t& cursor) {
        std::uint8_t* pixels = shmAddress_ ? shmAddress_ : xcb_get_image_data(plainImage_.get());
        const std::uint32_t* sprite = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
        int left = cursor.x - cursor.xhot - monitor_.x, top = cursor.y - cursor.yhot - monitor_.y;
        for (int row = std::max(0, -top); row < cursor.height && top + row < monitor_.height; ++row) {
            for (int column = std::max(0, -left); column < cursor.width && left + column < monitor_.width; ++column) {
                std::uint32_t argb = sprite[row * cursor.width + column];
                unsigned alpha = argb >> 24;
                if (alpha == 0) continue;
                std::uint8_t* pixel =
                    pixels + (static_cast<std::size_t>(top + row) * monitor_.width + (left + column)) * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    unsigned source = (argb >> (8 * channel)) & 0xFF;
                    pixel[channel] = static_cast<std::uint8_t>(source + pixel[channel] * (255 - alpha) / 255);
                }
            }
        }
    }

    CaptureConfig config_;
    DispatchQueue& queue_;
    Handlers handlers_;
    Connection connection_;
    xcb_screen_t* screen_ = nullptr;
    Rectangle monitor_;
    std::uint8_t damageEvent_ = 0;
    std::uint8_t randrEvents_ = 0;
    xcb_damage_damage_t damage_ = 0;
    xcb_xfixes_region_t region_ = 0;
    xcb_shm_seg_t segment_ = 0;
    std::uint8_t* shmAddress_ = nullptr;
    Reply<xcb_get_image_reply_t> plainImage_;
    std::unique_ptr<SwsContext, SwsDeleter> scaler_;
    std::vector<std::shared_ptr<PixelBuffer>> pool_;
    std::shared_ptr<const PixelBuffer> last_;
    std::uint32_t cursorSerial_ = 0;
    Rectangle cursorAt_;
    bool forceFrame_ = true;
    bool stopped_ = true;
    // Damage on the monitor that no picture has taken yet.
    bool pending_ = false;
    // Where the next picture's slot on the grid begins; none before the
    // first picture.
    std::optional<Clock::TimePoint> dueAt_;
    // The timeline of the picture under way: the first damage since the last
    // picture waits here through beats that found no free buffer.
    CapturedSample::Tempi tempi_;
    std::optional<DispatchTimer> timer_;
    // The capture of a change that came sooner than the rate allows.
    std::optional<DispatchTimer> soon_;
    bool soonArmed_ = false;
    // The grid follows a source after this many changes ahead of it in a row.
    static constexpr int aheadToFollow = 4;
    int aheadInARow_ = 0;
    // While set, changes wait for this time and then for a fresh one.
    std::optional<Clock::TimePoint> followUntil_;
    // When the damage no picture has taken yet was first and last seen, on
    // the queue's clock; when that of the picture before was first seen.
    std::optional<Clock::TimePoint> pendingSince_;
    std::optional<Clock::TimePoint> lastDamage_;
    std::optional<Clock::TimePoint> previousChange_;
    // The last read of the server's notices brought damage on the monitor.
    bool freshDamage_ = false;
    std::optional<ReadSource> events_;
};

} // namespace

CaptureStreamFactory X11Capture::factory(std::string name) {
    return [name](const CaptureConfig& config, DispatchQueue& queue, CaptureStream::Handlers handlers) {
        if (config.width < 1 || config.height < 1) throw CaptureError("an empty output size");
        return std::unique_ptr<CaptureStream>(new X11CaptureStream(name, config, queue, std::move(handlers)));
    };
}

} // namespace orvanto
