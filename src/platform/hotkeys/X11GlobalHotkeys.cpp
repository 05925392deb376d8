#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/hotkeys/GlobalHotkeys.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <set>
#include <xcb/xcb.h>
// xkb.h names a field `explicit`, a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace orvanto {
namespace {

constexpr std::string_view tag = "GlobalHotkeys";

constexpr xcb_keysym_t superL = 0xffeb;
constexpr xcb_keysym_t superR = 0xffec;
constexpr xcb_keysym_t altL = 0xffe9;
constexpr xcb_keysym_t altR = 0xffea;
constexpr xcb_keysym_t numLock = 0xff7f;

std::optional<xcb_keysym_t> symbolOf(std::uint32_t keyCode) {
    switch (keyCode) {
    case HotkeyKey::s:
        return 's';
    case HotkeyKey::x:
        return 'x';
    case HotkeyKey::e:
        return 'e';
    case HotkeyKey::r:
        return 'r';
    case HotkeyKey::returnKey:
        return 0xff0d;
    case HotkeyKey::m:
        return 'm';
    case HotkeyKey::space:
        return ' ';
    default:
        return std::nullopt;
    }
}

// The server's keyboard and modifier maps, read afresh for every grab and
// after every change of mapping.
struct Keyboard {
    xcb_keycode_t first = 0;
    std::uint8_t perKey = 0;
    std::vector<xcb_keysym_t> symbols;
    std::array<std::vector<xcb_keycode_t>, 8> modifierKeys;

    static std::optional<Keyboard> read(xcb_connection_t* c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto keys = xcb_get_keyboard_mapping(
            c, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
        auto modifiers = xcb_get_modifier_mapping(c);
        auto* keysReply = xcb_get_keyboard_mapping_reply(c, keys, nullptr);
        auto* modifiersReply = xcb_get_modifier_mapping_reply(c, modifiers, nullptr);
        std::optional<Keyboard> keyboard;
        if (keysReply && modifiersReply) {
            keyboard.emplace();
            keyboard->first = setup->min_keycode;
            keyboard->perKey = keysReply->keysyms_per_keycode;
            const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keysReply);
            keyboard->symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(keysReply));
            const xcb_keycode_t* rows = xcb_get_modifier_mapping_keycodes(modifiersReply);
            for (std::size_t bit = 0; bit < 8; ++bit)
                for (std::size_t k = 0; k < modifiersReply->keycodes_per_modifier; ++k)
                    if (xcb_keycode_t key = rows[bit * modifiersReply->keycodes_per_modifier + k])
                        keyboard->modifierKeys[bit].push_back(key);
        }
        std::free(keysReply);
        std::free(modifiersReply);
        return keyboard;
    }

    // The keys that type `symbol` in the first group, plain or shifted.
    std::vector<xcb_keycode_t> keysOf(xcb_keysym_t symbol) const {
        std::vector<xcb_keycode_t> keys;
        if (perKey == 0) return keys;
        const std::size_t levels = std::min<std::size_t>(perKey, 2);
        for (std::size_t key = 0; key < symbols.size() / perKey; ++key)
            for (std::size_t level = 0; level < levels; ++level)
                if (symbols[key * perKey + level] == symbol) {
                    keys.push_back(static_cast<xcb_keycode_t>(first + key));
                    break;
                }
        return keys;
    }

    // The modifier bit set by a key of one of `wanted`; 0 when none is.
    std::uint16_t maskOf(std::initializer_list<xcb_keysym_t> wanted) const {
        std::vector<xcb_keycode_t> keys;
        for (xcb_keysym_t symbol : wanted) {
            auto found = keysOf(symbol);
            keys.insert(keys.end(), found.begin(), found.end());
        }
        for (std::size_t bit = 0; bit < 8; ++bit)
            for (xcb_keycode_t key : modifierKeys[bit])
                if (std::find(keys.begin(), keys.end(), key) != keys.end())
                    return static_cast<std::uint16_t>(1u << bit);
        return 0;
    }
};

// One registered shortcut as the server sees it.
struct Grab {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    GlobalHotkeys::HotKeyID id;
    std::vector<xcb_keycode_t> keys;
    std::uint16_t mask = 0;
    // CapsLock and NumLock: a press counts whether they are on or off.
    std::uint16_t locks = 0;

    int translate(const Keyboard& keyboard) {
        keys.clear();
        constexpr std::uint32_t known = HotkeyModifier::command | HotkeyModifier::shift |
                                        HotkeyModifier::option | HotkeyModifier::control;
        auto symbol = symbolOf(keyCode);
        if (!symbol || (modifiers & ~known)) return GlobalHotkeys::keyUnavailable;
        std::uint16_t wanted = 0;
        if (modifiers & HotkeyModifier::shift) wanted |= XCB_MOD_MASK_SHIFT;
        if (modifiers & HotkeyModifier::control) wanted |= XCB_MOD_MASK_CONTROL;
        if (modifiers & HotkeyModifier::command) {
            std::uint16_t super = keyboard.maskOf({superL, superR});
            if (!super) return GlobalHotkeys::keyUnavailable;
            wanted |= super;
        }
        if (modifiers & HotkeyModifier::option) {
            std::uint16_t alt = keyboard.maskOf({altL, altR});
            if (!alt) return GlobalHotkeys::keyUnavailable;
            wanted |= alt;
        }
        std::vector<xcb_keycode_t> found = keyboard.keysOf(*symbol);
        if (found.empty()) return GlobalHotkeys::keyUnavailable;
        keys = std::move(found);
        mask = wanted;
        locks = static_cast<std::uint16_t>((XCB_MOD_MASK_LOCK | keyboard.maskOf({numLock})) & ~wanted);
        return GlobalHotkeys::ok;
    }

    // Every combination of the locks, none included.
    std::vector<std::uint16_t> variants() const {
        std::vector<std::uint16_t> all;
        for (std::uint16_t v = locks;; v = static_cast<std::uint16_t>((v - 1) & locks)) {
            all.push_back(static_cast<std::uint16_t>(mask | v));
            if (v == 0) break;
        }
        return all;
    }

    bool matches(xcb_keycode_t key, std::uint16_t state) const {
        return (state & 0xff & ~locks) == mask && std::find(keys.begin(), keys.end(), key) != keys.end();
    }
};

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Everything that talks to the server runs on the layer's own queue, so
// that replies read for a grab never leave key presses unread in xcb's
// queue; handlers are called on the caller's queue.
class Core : public std::enable_shared_from_this<Core> {
  public:
    Core(WorkQueue& handlers, std::string name) : handlers_(handlers), name_(std::move(name)) {}

    ~Core() {
        queue_.sync([this] {
            source_.reset();
            connection_.reset();
        });
    }

    GlobalHotkeys::Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                         GlobalHotkeys::HotKeyID id) {
        struct Taken {
            int status = GlobalHotkeys::ok;
            std::uint64_t serial = 0;
        };
        Taken taken = queue_.sync([&] {
            Taken result;
            result.status = connect();
            if (result.status != GlobalHotkeys::ok) return result;
            Grab grab{keyCode, modifiers, id, {}, 0, 0};
            auto keyboard = Keyboard::read(connection_.get());
            result.status = keyboard ? grab.translate(*keyboard) : GlobalHotkeys::noServer;
            if (result.status == GlobalHotkeys::ok) result.status = take(grab);
            if (result.status == GlobalHotkeys::ok) {
                result.serial = ++lastSerial_;
                grabs_.emplace(result.serial, std::move(grab));
            }
            readEvents();
            return result;
        });
        if (taken.status != GlobalHotkeys::ok) return {taken.status, nullptr};
        return {taken.status,
                std::make_unique<GlobalHotkeys::Token>([core = shared_from_this(), serial = taken.serial] {
                    core->queue_.sync([&] {
                        auto found = core->grabs_.find(serial);
                        if (found == core->grabs_.end()) return;
                        core->release(found->second);
                        core->grabs_.erase(found);
                        core->readEvents();
                    });
                })};
    }

    GlobalHotkeys::Result installHandler(GlobalHotkeys::EventHandler handler) {
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(mutex_);
            serial = ++lastHandler_;
            handlerList_.emplace(serial, std::move(handler));
        }
        return {GlobalHotkeys::ok,
                std::make_unique<GlobalHotkeys::Token>([core = shared_from_this(), serial] {
                    std::lock_guard lock(core->mutex_);
                    core->handlerList_.erase(serial);
                })};
    }

  private:
    int connect() {
        if (connection_ && !xcb_connection_has_error(connection_.get())) return GlobalHotkeys::ok;
        source_.reset();
        grabs_.clear();
        held_.clear();
        lastRelease_.reset();
        int screenNumber = 0;
        connection_.reset(xcb_connect(name_.empty() ? nullptr : name_.c_str(), &screenNumber));
        if (xcb_connection_has_error(connection_.get())) {
            connection_.reset();
            return GlobalHotkeys::noServer;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0) {
            connection_.reset();
            return GlobalHotkeys::noServer;
        }
        root_ = screens.data->root;
        // The source closes what it watches; xcb keeps its own descriptor.
        int watched = fcntl(xcb_get_file_descriptor(connection_.get()), F_DUPFD_CLOEXEC, 0);
        if (watched < 0) {
            connection_.reset();
            return GlobalHotkeys::noServer;
        }
        source_.emplace(queue_, watched, [this] { readEvents(); });
        askForDetectableRepeat();
        return GlobalHotkeys::ok;
    }

    // A key held down repeats: X sends a release and a press for each
    // repeat, unless XKB is asked to send the presses alone. Either way
    // readEvents lets only the first press through.
    void askForDetectableRepeat() {
        auto* c = connection_.get();
        xkbEvent_.reset();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
        if (!extension || !extension->present) return;
        auto* used = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
        const bool supported = used && used->supported;
        std::free(used);
        if (!supported) return;
        // A client of XKB is told of a new keyboard map by XKB's events, no
        // longer by the core MappingNotify.
        xkbEvent_ = extension->first_event;
        constexpr std::uint16_t changes = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, changes, 0, changes, parts, parts, nullptr);
        constexpr std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }

    // Grabs every variant, or none: the first refusal undoes the others.
    int take(const Grab& grab) {
        auto* c = connection_.get();
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t key : grab.keys)
            for (std::uint16_t modifiers : grab.variants())
                cookies.push_back(xcb_grab_key_checked(c, 1, root_, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
        int status = GlobalHotkeys::ok;
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                if (status == GlobalHotkeys::ok) status = error->error_code;
                std::free(error);
            }
        }
        if (xcb_connection_has_error(c)) return GlobalHotkeys::noServer;
        if (status != GlobalHotkeys::ok) release(grab);
        return status;
    }

    void release(const Grab& grab) {
        if (!connection_ || xcb_connection_has_error(connection_.get())) return;
        for (xcb_keycode_t key : grab.keys)
            for (std::uint16_t modifiers : grab.variants())
                xcb_ungrab_key(connection_.get(), key, root_, modifiers);
        // Once this returns the shortcut is free for others: the server has
        // handled the ungrabs when it answers a later request.
        std::free(
            xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    }

    // A new keyboard map may put the keys and modifiers elsewhere.
    // Keys held down stay held through a change of the map: their releases
    // still come.
    void grabAgain() {
        auto keyboard = Keyboard::read(connection_.get());
        for (auto& [serial, grab] : grabs_) {
            release(grab);
            int status = keyboard ? grab.translate(*keyboard) : GlobalHotkeys::noServer;
            if (status == GlobalHotkeys::ok) status = take(grab);
            if (status != GlobalHotkeys::ok) {
                grab.keys.clear();
                Log::line(tag, "Shortcut " + std::to_string(grab.id.id) +
                                   " lost after a keyboard change (status=" + std::to_string(status) + ")");
            }
        }
    }

    void readEvents() {
        auto* c = connection_.get();
        if (!c) return;
        bool remapped = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: {
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                // Either way of repeating is caught, whichever the server
                // uses now: a keyboard change may bring a device of its own.
                const bool repeat = held_.contains(press->detail) ||
                                    (lastRelease_ && lastRelease_->key == press->detail &&
                                     lastRelease_->time == press->time);
                held_.insert(press->detail);
                if (repeat) break;
                for (const auto& [serial, grab] : grabs_)
                    if (grab.matches(press->detail, press->state)) deliverLater(grab.id);
                break;
            }
            case XCB_KEY_RELEASE: {
                auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                held_.erase(release->detail);
                lastRelease_ = Release{release->detail, release->time};
                break;
            }
            case XCB_MAPPING_NOTIFY:
                remapped = remapped || reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request !=
                                           XCB_MAPPING_POINTER;
                break;
            default:
                // Every XKB event shares one code; the second byte tells them apart.
                if (xkbEvent_ && (event->response_type & 0x7f) == *xkbEvent_) {
                    const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
                    remapped = remapped || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
                }
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            source_->cancel();
            return;
        }
        if (remapped) {
            grabAgain();
            readEvents();
        }
    }

    void deliverLater(GlobalHotkeys::HotKeyID id) {
        handlers_.async([weak = weak_from_this(), id] {
            if (auto core = weak.lock()) core->deliver(id);
        });
    }

    void deliver(GlobalHotkeys::HotKeyID id) {
        std::vector<std::pair<std::uint64_t, GlobalHotkeys::EventHandler>> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers.assign(handlerList_.begin(), handlerList_.end());
        }
        for (auto& [serial, handler] : handlers) {
            {
                // A handler removed by an earlier one in this round is not asked.
                std::lock_guard lock(mutex_);
                if (!handlerList_.contains(serial)) continue;
            }
            if (handler(id)) return;
        }
    }

    WorkQueue& handlers_;
    std::string name_;
    std::mutex mutex_;
    std::map<std::uint64_t, GlobalHotkeys::EventHandler> handlerList_;
    std::uint64_t lastHandler_ = 0;
    // The rest only on queue_.
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection_;
    xcb_window_t root_ = 0;
    std::map<std::uint64_t, Grab> grabs_;
    std::uint64_t lastSerial_ = 0;
    // Keys pressed and not yet released, to tell a repeat from a press.
    std::set<xcb_keycode_t> held_;
    struct Release {
        xcb_keycode_t key;
        xcb_timestamp_t time;
    };
    std::optional<Release> lastRelease_;
    std::optional<std::uint8_t> xkbEvent_;
    DispatchQueue queue_{"orvanto.hotkeys"};
    std::optional<ReadSource> source_;
};

class X11GlobalHotkeys final : public GlobalHotkeys {
  public:
    X11GlobalHotkeys(WorkQueue& queue, std::string name)
        : core_(std::make_shared<Core>(queue, std::move(name))) {}

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) override {
        return core_->registerHotKey(keyCode, modifiers, id);
    }
    Result installHandler(EventHandler handler) override { return core_->installHandler(std::move(handler)); }

  private:
    std::shared_ptr<Core> core_;
};

} // namespace

std::shared_ptr<GlobalHotkeys> GlobalHotkeys::x11(WorkQueue& queue, std::string name) {
    return std::make_shared<X11GlobalHotkeys>(queue, std::move(name));
}

} // namespace orvanto
