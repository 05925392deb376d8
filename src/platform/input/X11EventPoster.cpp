#include "platform/input/EventPoster.hpp"

#include "platform/input/PressRecord.hpp"
#include "platform/input/X11Connection.hpp"
#include "platform/input/X11InputSupport.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string_view>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace orvanto {

namespace {

constexpr std::uint16_t lockMask = XCB_MOD_MASK_LOCK;

// XInput 1's state classes of one device.
void readState(xcb_connection_t* c, std::uint8_t device, HeldByXTest& held) {
    Reply<xcb_input_query_device_state_reply_t> state(
        xcb_input_query_device_state_reply(c, xcb_input_query_device_state(c, device), nullptr));
    if (!state)
        return;
    for (auto it = xcb_input_query_device_state_classes_iterator(state.get()); it.rem;
         xcb_input_input_state_next(&it)) {
        if (it.data->class_id == XCB_INPUT_INPUT_CLASS_KEY) {
            const auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(it.data);
            for (int key = 8; key < 256; ++key)
                if (keys->keys[key / 8] & (1u << (key % 8)))
                    held.keys.push_back(static_cast<std::uint8_t>(key));
        } else if (it.data->class_id == XCB_INPUT_INPUT_CLASS_BUTTON) {
            const auto* buttons = reinterpret_cast<const xcb_input_button_state_t*>(it.data);
            for (int button = 1; button < std::min<int>(buttons->num_buttons + 1, 256); ++button)
                if (buttons->buttons[button / 8] & (1u << (button % 8)))
                    held.buttons.push_back(static_cast<std::uint8_t>(button));
        }
    }
}

class X11EventPoster final : public EventPoster {
public:
    explicit X11EventPoster(std::string name) : name_(name), connection_(std::move(name)) {}
    // The server drops what a client sent just before it went, now and then:
    // a release sent last must be taken before the connection closes.
    ~X11EventPoster() override {
        std::lock_guard lock(mutex_);
        if (unanswered_)
            if (auto* connection = connection_.get())
                connection->sync();
    }

    void moveTo(std::int32_t x, std::int32_t y) override {
        fake(XCB_MOTION_NOTIFY, 0, coordinate16(x), coordinate16(y));
    }

    void button(std::uint8_t button, bool down) override {
        fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
    }

    void key(std::uint8_t keycode, bool down) override { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode); }

    std::optional<PointerState> pointer() override {
        std::lock_guard lock(mutex_);
        auto* connection = connection_.get();
        if (!connection)
            return std::nullopt;
        auto* c = connection->get();
        Reply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, connection->root()), nullptr));
        if (!reply)
            return std::nullopt;
        return PointerState{reply->root_x, reply->root_y, reply->mask};
    }

    bool capsLock() override {
        const auto state = pointer();
        return state && (state->mask & lockMask);
    }

    HeldByXTest held() override {
        std::lock_guard lock(mutex_);
        HeldByXTest held;
        auto* connection = connection_.get();
        if (!connection || !connection->has(&xcb_input_id))
            return held;
        auto* c = connection->get();
        Reply<xcb_input_list_input_devices_reply_t> list(
            xcb_input_list_input_devices_reply(c, xcb_input_list_input_devices(c), nullptr));
        if (!list)
            return held;
        // Every master has a pair of XTest devices, named after it.
        auto names = xcb_input_list_input_devices_names_iterator(list.get());
        for (auto it = xcb_input_list_input_devices_devices_iterator(list.get()); it.rem && names.rem;
             xcb_input_device_info_next(&it), xcb_str_next(&names)) {
            const std::string_view name(xcb_str_name(names.data), xcb_str_name_length(names.data));
            if (name.ends_with(" XTEST keyboard") || name.ends_with(" XTEST pointer"))
                readState(c, it.data->device_id, held);
        }
        std::sort(held.keys.begin(), held.keys.end());
        held.keys.erase(std::unique(held.keys.begin(), held.keys.end()), held.keys.end());
        std::sort(held.buttons.begin(), held.buttons.end());
        held.buttons.erase(std::unique(held.buttons.begin(), held.buttons.end()), held.buttons.end());
        return held;
    }

    HeldByXTest releaseRecorded() override {
        const HeldByXTest recorded = [&] {
            std::lock_guard lock(mutex_);
            return record().recorded();
        }();
        if (recorded.keys.empty() && recorded.buttons.empty())
            return {};
        {
            // Kept for a later start while the server cannot say what it holds.
            std::lock_guard lock(mutex_);
            if (!connection_.get())
                return {};
        }
        const HeldByXTest now = held();
        HeldByXTest released;
        std::set_intersection(recorded.keys.begin(), recorded.keys.end(), now.keys.begin(), now.keys.end(),
                              std::back_inserter(released.keys));
        std::set_intersection(recorded.buttons.begin(), recorded.buttons.end(), now.buttons.begin(),
                              now.buttons.end(), std::back_inserter(released.buttons));
        for (auto b : released.buttons)
            button(b, false);
        for (auto k : released.keys)
            key(k, false);
        std::lock_guard lock(mutex_);
        if (auto* connection = connection_.get())
            connection->sync();
        unanswered_ = false;
        // Those no longer held were let go by someone else since.
        record().forget(recorded);
        return released;
    }

    bool available() override {
        std::lock_guard lock(mutex_);
        auto* connection = connection_.get();
        return connection && InputSupport::missingOn(*connection) == InputSupport::Missing::nothing;
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        std::lock_guard lock(mutex_);
        auto* connection = connection_.get();
        if (!connection) {
            ++dropped_;
            return;
        }
        if (!connection->has(&xcb_test_id))
            return;
        xcb_test_fake_input(connection->get(), type, detail, XCB_CURRENT_TIME, connection->root(), x, y, 0);
        // A write that fails breaks the connection: this event went nowhere.
        if (xcb_flush(connection->get()) <= 0) {
            ++dropped_;
            return;
        }
        unanswered_ = true;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
            record().key(detail, type == XCB_KEY_PRESS);
        else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE)
            record().button(detail, type == XCB_BUTTON_PRESS);
    }

    std::uint64_t dropped() const override { return dropped_.load(); }

    // Under mutex_; made at the first use, so a poster that never presses
    // reads no file.
    PressRecord& record() {
        if (!record_)
            record_ = PressRecord::of(name_);
        return *record_;
    }

    const std::string name_;
    std::mutex mutex_;
    std::shared_ptr<PressRecord> record_;
    LazyConnection connection_;
    std::atomic<std::uint64_t> dropped_{0};
    // Posted since the server last answered.
    bool unanswered_ = false;
};

} // namespace

std::shared_ptr<EventPoster> EventPoster::x11(std::string name) {
    return std::make_shared<X11EventPoster>(std::move(name));
}

} // namespace orvanto
