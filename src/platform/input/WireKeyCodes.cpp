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

// The jobs a modifier or lock key does; `none` for every other key.
enum class Job : std::uint8_t { none, control, shift, alt, super, level3, capsLock, numLock };

struct Function {
    xkb_keysym_t keysym;
    std::uint16_t wire;
    Job job = Job::none;
};

// Keys known by their keysym, not their position. ISO_Level3_Shift is the
// right Option, as AltGr sits where it is; Print, Scroll Lock and Pause are
// F13, F14 and F15, which stand in their place on a Mac's keyboard; the PC's
// Muhenkan and Henkan are Eisu and Kana, which stand beside the space bar of
// a Japanese one.
constexpr Function functions[] = {
    {XKB_KEY_Return, 36},
    {XKB_KEY_Tab, 48},
    {XKB_KEY_BackSpace, 51},
    {XKB_KEY_Escape, 53},
    {XKB_KEY_Super_R, 54, Job::super},
    {XKB_KEY_Super_L, 55, Job::super},
    {XKB_KEY_Shift_L, 56, Job::shift},
    {XKB_KEY_Caps_Lock, 57, Job::capsLock},
    {XKB_KEY_Alt_L, 58, Job::alt},
    {XKB_KEY_Meta_L, 58, Job::alt},
    {XKB_KEY_Control_L, 59, Job::control},
    {XKB_KEY_Shift_R, 60, Job::shift},
    {XKB_KEY_Alt_R, 61, Job::alt},
    {XKB_KEY_Meta_R, 61, Job::alt},
    {XKB_KEY_ISO_Level3_Shift, 61, Job::level3},
    {XKB_KEY_Control_R, 62, Job::control},
    {XKB_KEY_Num_Lock, 71, Job::numLock},
    {XKB_KEY_Muhenkan, 102},
    {XKB_KEY_Henkan_Mode, 104},
    {XKB_KEY_Print, 105},
    {XKB_KEY_Scroll_Lock, 107},
    {XKB_KEY_Menu, 110},
    {XKB_KEY_Pause, 113},
    {XKB_KEY_Insert, 114},
    {XKB_KEY_Home, 115},
    {XKB_KEY_Prior, 116},
    {XKB_KEY_Delete, 117},
    {XKB_KEY_End, 119},
    {XKB_KEY_Next, 121},
    {XKB_KEY_Left, 123},
    {XKB_KEY_Right, 124},
    {XKB_KEY_Down, 125},
    {XKB_KEY_Up, 126},
};

// A key whose job only the modifier map tells is the left one of its pair.
std::uint16_t wireOf(Job job) {
    switch (job) {
    case Job::control: return 59;
    case Job::shift: return 56;
    case Job::alt: return 58;
    case Job::super: return 55;
    case Job::level3: return 61;
    case Job::capsLock: return 57;
    case Job::numLock: return 71;
    case Job::none: break;
    }
    return noWire;
}

const Function* functionOf(xkb_keysym_t keysym) {
    for (const auto& f : functions)
        if (f.keysym == keysym)
            return &f;
    return nullptr;
}

bool isJob(std::uint16_t wire) {
    return std::any_of(std::begin(functions), std::end(functions), [&](const Function& f) { return f.wire == wire; });
}

bool isModifierOrLock(std::uint16_t wire) {
    return std::any_of(std::begin(functions), std::end(functions),
                       [&](const Function& f) { return f.wire == wire && f.job != Job::none; });
}

// X's core modifiers are xkbcommon's first eight, in X's bit order.
constexpr xkb_mod_mask_t coreMods = 0xff, shiftMod = 0x1, lockMod = 0x2, controlMod = 0x4;

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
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

// One keymap's keys, by what each does pressed alone in its first layout.
class Jobs {
public:
    explicit Jobs(xkb_keymap* keymap) {
        for (std::size_t k = 8; k < keys_.size(); ++k) {
            auto& key = keys_[k];
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(k), 0, 0, &syms) > 0)
                key.keysym = syms[0];
            std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap));
            if (!state)
                continue;
            xkb_state_update_key(state.get(), xkb_keycode_t(k), XKB_KEY_DOWN);
            key.held = xkb_state_serialize_mods(
                           state.get(), xkb_state_component(XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED)) &
                       coreMods;
            key.locked = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED) & coreMods;
        }
        // Which of Mod1..Mod5 is Alt, Super or AltGr here: the one the key
        // with that job's own keysym sets. Num Lock's, the one it locks.
        modJob_[0] = Job::shift;
        modJob_[2] = Job::control;
        for (const auto& key : keys_) {
            const Function* f = functionOf(key.keysym);
            if (!f)
                continue;
            if (f->job == Job::numLock)
                numLock_ |= key.locked & ~(shiftMod | lockMod | controlMod);
            if (f->job == Job::alt || f->job == Job::super || f->job == Job::level3)
                for (int bit = 3; bit < 8; ++bit)
                    if ((key.held & (1u << bit)) && modJob_[bit] == Job::none)
                        modJob_[bit] = f->job;
        }
        for (std::size_t k = 0; k < keys_.size(); ++k)
            wires_[k] = classify(keys_[k]);
    }

    // The job's wire code of a key that does one; noWire for other keys.
    std::uint16_t wire(std::size_t keycode) const { return wires_[keycode]; }
    bool hasKeysym(std::size_t keycode) const { return keys_[keycode].keysym != XKB_KEY_NoSymbol; }
    xkb_mod_mask_t locked(std::size_t keycode) const { return keys_[keycode].locked; }

private:
    struct Key {
        xkb_keysym_t keysym = XKB_KEY_NoSymbol;
        xkb_mod_mask_t held = 0;
        xkb_mod_mask_t locked = 0;
    };

    // The modifier map decides the job (Caps Lock with the actions of a
    // Control is a Control); the keysym, which of the pair and every other job.
    std::uint16_t classify(const Key& key) const {
        const Function* f = functionOf(key.keysym);
        Job job = Job::none;
        if (key.locked & lockMod)
            job = Job::capsLock;
        else if (key.locked & numLock_)
            job = Job::numLock;
        else
            for (int bit : {2, 0, 3, 4, 5, 6, 7})
                if ((key.held & (1u << bit)) && modJob_[bit] != Job::none) {
                    job = modJob_[bit];
                    break;
                }
        if (job != Job::none)
            return f && f->job == job ? f->wire : wireOf(job);
        return f ? f->wire : noWire;
    }

    std::array<Key, 256> keys_{};
    std::array<Job, 8> modJob_{};
    xkb_mod_mask_t numLock_ = 0;
    std::array<std::uint16_t, 256> wires_{};
};

} // namespace

struct KeymapWatcher;

// The keymap in force, as tables read under a lock.
struct WireKeyCodes::State {
    mutable std::mutex mutex;
    std::array<std::uint8_t, wireLimit> keycodes{};
    std::array<std::uint16_t, 256> wires{};
    std::uint16_t capsLockMask = 0;
    std::uint16_t numLockMask = 0;
    // Set for a server's keymap only.
    std::unique_ptr<KeymapWatcher> watcher;

    void load(xkb_keymap* keymap) {
        std::array<std::uint8_t, wireLimit> home{};
        std::array<std::uint16_t, 256> position;
        position.fill(noWire);
        for (const auto& entry : entries) {
            const std::string name(entry.keyName);
            const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap, name.c_str());
            // X's core protocol carries keycodes 8..255 only.
            if (keycode < 8 || keycode > 255)
                continue;
            home[entry.wire] = static_cast<std::uint8_t>(keycode);
            position[keycode] = entry.wire;
        }
        const Jobs jobs(keymap);

        // A key of no known job goes as its position, unless that is a
        // modifier's or a lock's: the other side would hold or turn what this
        // key no longer is.
        std::array<std::uint16_t, 256> byKeycode;
        for (std::size_t k = 0; k < byKeycode.size(); ++k) {
            byKeycode[k] = jobs.wire(k);
            if (byKeycode[k] == noWire && position[k] != noWire && !isModifierOrLock(position[k]))
                byKeycode[k] = position[k];
        }
        // A job's key is its home position when that still does it, else the
        // first key that does; the home position when no key does and it
        // does no other job. Keys without keysyms only fill the modifier map.
        std::array<std::uint8_t, wireLimit> byWire{};
        for (std::uint16_t wire = 0; wire < wireLimit; ++wire) {
            const std::uint8_t at = home[wire];
            if (!isJob(wire) || (at && jobs.wire(at) == wire)) {
                byWire[wire] = at;
                continue;
            }
            for (std::size_t k = 8; k < 256 && !byWire[wire]; ++k)
                if (jobs.wire(k) == wire && jobs.hasKeysym(k))
                    byWire[wire] = static_cast<std::uint8_t>(k);
            if (!byWire[wire] && at && jobs.wire(at) == noWire && !isModifierOrLock(wire))
                byWire[wire] = at;
        }
        auto lockOf = [&](std::uint16_t wire) {
            return static_cast<std::uint16_t>(byWire[wire] ? jobs.locked(byWire[wire]) : 0);
        };
        std::lock_guard lock(mutex);
        keycodes = byWire;
        wires = byKeycode;
        capsLockMask = lockOf(WireKeyCodes::capsLock);
        numLockMask = lockOf(WireKeyCodes::numLock);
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
        // Actions too: they say what a key does to the modifiers.
        constexpr std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP | XCB_XKB_MAP_PART_KEY_ACTIONS;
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

std::uint16_t WireKeyCodes::lockMask(std::uint16_t wire) const {
    std::lock_guard lock(state_->mutex);
    return wire == capsLock ? state_->capsLockMask : wire == numLock ? state_->numLockMask : 0;
}

std::shared_ptr<WireKeyCodes> WireKeyCodes::compiled(const std::string& layout, const std::string& variant,
                                                     const std::string& options, const std::string& model,
                                                     const std::string& rules) {
    Context context = newContext();
    if (!context)
        return nullptr;
    const xkb_rule_names names{rules.c_str(), model.c_str(), layout.c_str(), variant.c_str(), options.c_str()};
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
