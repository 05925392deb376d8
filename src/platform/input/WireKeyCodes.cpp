#include "platform/input/WireKeyCodes.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
// xkb.h names a field `explicit`, a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace orvanto {

namespace {

constexpr std::string_view tag = "WireKeyCodes";

// The Mac's virtual key codes by position. Where an ISO keyboard swaps two
// keys against an ANSI one, the ANSI position wins: 50 is the key left of 1
// (TLDE) and 10, the ISO-only section key, is the one right of the left Shift
// (LSGT). Clear on the Mac's keypad sits where Num Lock is, Help where Insert
// is. Function (63) has no X keycode.
constexpr WireKeyCodes::Entry entries[] = {
    {0, "AC01"},   {1, "AC02"},   {2, "AC03"},   {3, "AC04"},   {4, "AC06"},   {5, "AC05"},   {6, "AB01"},
    {7, "AB02"},   {8, "AB03"},   {9, "AB04"},   {10, "LSGT"},  {11, "AB05"},  {12, "AD01"},  {13, "AD02"},
    {14, "AD03"},  {15, "AD04"},  {16, "AD06"},  {17, "AD05"},  {18, "AE01"},  {19, "AE02"},  {20, "AE03"},
    {21, "AE04"},  {22, "AE06"},  {23, "AE05"},  {24, "AE12"},  {25, "AE09"},  {26, "AE07"},  {27, "AE11"},
    {28, "AE08"},  {29, "AE10"},  {30, "AD12"},  {31, "AD09"},  {32, "AD07"},  {33, "AD11"},  {34, "AD08"},
    {35, "AD10"},  {36, "RTRN"},  {37, "AC09"},  {38, "AC07"},  {39, "AC11"},  {40, "AC08"},  {41, "AC10"},
    {42, "BKSL"},  {43, "AB08"},  {44, "AB10"},  {45, "AB06"},  {46, "AB07"},  {47, "AB09"},  {48, "TAB"},
    {49, "SPCE"},  {50, "TLDE"},  {51, "BKSP"},  {53, "ESC"},   {54, "RWIN"},  {55, "LWIN"},  {56, "LFSH"},
    {57, "CAPS"},  {58, "LALT"},  {59, "LCTL"},  {60, "RTSH"},  {61, "RALT"},  {62, "RCTL"},  {64, "FK17"},
    {65, "KPDL"},  {67, "KPMU"},  {69, "KPAD"},  {71, "NMLK"},  {72, "VOL+"},  {73, "VOL-"},  {74, "MUTE"},
    {75, "KPDV"},  {76, "KPEN"},  {78, "KPSU"},  {79, "FK18"},  {80, "FK19"},  {81, "KPEQ"},  {82, "KP0"},
    {83, "KP1"},   {84, "KP2"},   {85, "KP3"},   {86, "KP4"},   {87, "KP5"},   {88, "KP6"},   {89, "KP7"},
    {90, "FK20"},  {91, "KP8"},   {92, "KP9"},   {93, "AE13"},  {94, "AB11"},  {95, "I129"},  {96, "FK05"},
    {97, "FK06"},  {98, "FK07"},  {99, "FK03"},  {100, "FK08"}, {101, "FK09"}, {102, "HJCV"}, {103, "FK11"},
    {104, "HNGL"}, {105, "FK13"}, {106, "FK16"}, {107, "FK14"}, {109, "FK10"}, {110, "COMP"}, {111, "FK12"},
    {113, "FK15"}, {114, "INS"},  {115, "HOME"}, {116, "PGUP"}, {117, "DELE"}, {118, "FK04"}, {119, "END"},
    {120, "FK02"}, {121, "PGDN"}, {122, "FK01"}, {123, "LEFT"}, {124, "RGHT"}, {125, "DOWN"}, {126, "UP"},
};

constexpr std::uint16_t noWire = 0xffff;
constexpr std::size_t wireLimit = 128;

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// Names come from the caller or the server only, never from XKB_DEFAULT_*;
// a keymap that does not compile is the caller's answer, not a log line.
Context newContext() {
    Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (context)
        xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    return context;
}

} // namespace

struct KeymapWatcher;

// The keymap in force, as two tables read under a lock.
struct WireKeyCodes::State {
    mutable std::mutex mutex;
    std::array<std::uint8_t, wireLimit> keycodes{};
    std::array<std::uint16_t, 256> wires{};
    // Set for a server's keymap only.
    std::unique_ptr<KeymapWatcher> watcher;

    void load(xkb_keymap* keymap) {
        std::array<std::uint8_t, wireLimit> byWire{};
        std::array<std::uint16_t, 256> byKeycode;
        byKeycode.fill(noWire);
        for (const auto& entry : entries) {
            const std::string name(entry.keyName);
            const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap, name.c_str());
            // X's core protocol carries keycodes 8..255 only.
            if (keycode < 8 || keycode > 255)
                continue;
            byWire[entry.wire] = static_cast<std::uint8_t>(keycode);
            byKeycode[keycode] = entry.wire;
        }
        std::lock_guard lock(mutex);
        keycodes = byWire;
        wires = byKeycode;
    }
};

// Reads a server's keymap, and again after every change of it.
struct KeymapWatcher {
    explicit KeymapWatcher(WireKeyCodes::State& into) : state(into) {}

    WireKeyCodes::State& state;
    Context context = newContext();
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection;
    std::int32_t device = -1;
    std::uint8_t xkbEvent = 0;
    std::optional<ReadSource> source;

    bool connect(const std::string& name) {
        connection.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr));
        auto* c = connection.get();
        if (!context || xcb_connection_has_error(c))
            return false;
        if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent,
                                         nullptr))
            return false;
        device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0)
            return false;
        constexpr std::uint16_t changes = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        // Selected before the first read, so that no change slips between them.
        std::free(xcb_request_check(c, xcb_xkb_select_events_checked(c, XCB_XKB_ID_USE_CORE_KBD, changes, 0,
                                                                     changes, parts, parts, nullptr)));
        if (!reload())
            return false;
        // The source closes what it watches; xcb keeps its own descriptor.
        const int watched = fcntl(xcb_get_file_descriptor(c), F_DUPFD_CLOEXEC, 0);
        if (watched < 0)
            return false;
        source.emplace(inputQueue(), watched, [this] { readEvents(); });
        return true;
    }

    bool reload() {
        Keymap keymap(xkb_x11_keymap_new_from_device(context.get(), connection.get(), device,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap)
            return false;
        state.load(keymap.get());
        return true;
    }

    void readEvents() {
        auto* c = connection.get();
        // Reading the new keymap may take in the next notices too: those wait
        // in xcb's queue, not on the descriptor.
        for (bool remapped = true; remapped;) {
            remapped = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == xkbEvent) {
                    // Every XKB event shares one code; the second byte tells them apart.
                    const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
                    remapped = remapped || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(c)) {
                source->cancel();
                return;
            }
            if (!remapped)
                return;
            if (auto id = xkb_x11_get_core_keyboard_device_id(c); id >= 0)
                device = id;
            if (!reload())
                Log::line(tag, "The new keymap of the X server cannot be read; the last one stays in use");
        }
    }
};

std::span<const WireKeyCodes::Entry> WireKeyCodes::table() {
    return entries;
}

std::optional<std::string_view> WireKeyCodes::keyName(std::uint16_t wire) {
    auto found = std::lower_bound(std::begin(entries), std::end(entries), wire,
                                  [](const Entry& entry, std::uint16_t w) { return entry.wire < w; });
    if (found == std::end(entries) || found->wire != wire)
        return std::nullopt;
    return found->keyName;
}

std::optional<std::uint16_t> WireKeyCodes::wireOf(std::string_view keyName) {
    for (const auto& entry : entries)
        if (entry.keyName == keyName)
            return entry.wire;
    return std::nullopt;
}

WireKeyCodes::WireKeyCodes(std::shared_ptr<State> state) : state_(std::move(state)) {}

WireKeyCodes::~WireKeyCodes() {
    // The watcher reads on inputQueue(); cancelling waits for a read in progress.
    if (state_->watcher && state_->watcher->source)
        state_->watcher->source->cancel();
}

std::optional<std::uint8_t> WireKeyCodes::keycode(std::uint16_t wire) const {
    if (wire >= wireLimit)
        return std::nullopt;
    std::lock_guard lock(state_->mutex);
    const std::uint8_t keycode = state_->keycodes[wire];
    return keycode == 0 ? std::nullopt : std::optional(keycode);
}

std::optional<std::uint16_t> WireKeyCodes::wireCode(std::uint8_t keycode) const {
    std::lock_guard lock(state_->mutex);
    const std::uint16_t wire = state_->wires[keycode];
    return wire == noWire ? std::nullopt : std::optional(wire);
}

std::shared_ptr<WireKeyCodes> WireKeyCodes::compiled(const std::string& layout, const std::string& variant,
                                                     const std::string& model, const std::string& rules) {
    Context context = newContext();
    if (!context)
        return nullptr;
    const xkb_rule_names names{rules.c_str(), model.c_str(), layout.c_str(), variant.c_str(), nullptr};
    Keymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return nullptr;
    auto state = std::make_shared<State>();
    state->load(keymap.get());
    return std::shared_ptr<WireKeyCodes>(new WireKeyCodes(std::move(state)));
}

std::shared_ptr<WireKeyCodes> WireKeyCodes::x11(std::string name) {
    auto state = std::make_shared<State>();
    state->watcher = std::make_unique<KeymapWatcher>(*state);
    if (!state->watcher->connect(name))
        return nullptr;
    return std::shared_ptr<WireKeyCodes>(new WireKeyCodes(std::move(state)));
}

} // namespace orvanto
