#pragma once

// For tests only: the desktop of one user on one side of TwoMachines, as an
// assistive technology and a hand meet it. On the side's X server: openbox,
// a private session bus whose socket is a path in the user's run folder
// (abstract sockets stay inside one network namespace), and the
// accessibility bus launched on it. Applications started here join that
// bus with Qt's bridge on from their start, at scale 1, so the extents read
// are the X server's pixels. The test reads the windows through
// `reader()`, clicks by XTest at a node's centre and types with `keyboard()`.
// On a failure `keep` writes the screen as PNG and the accessibility tree
// beside the logs.
//
// Links Qt6::Gui (PNG), libsystemd, orvanto_hotkeys_testing and xcb.

#include "platform/hotkeys/TestKeyboard.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestWindowManager.hpp"
#include "support/TwoMachines.hpp"

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanto {

class SideDesktop {
  public:
    // `user` names the folders and logs of this desktop in the fixture's folder.
    SideDesktop(TwoMachines& machines, TwoMachines::Side& side, std::string user)
        : machines_(machines), side_(side), user_(std::move(user)) {
        if (!side_.display) {
            failure_ = "the " + side_.name + " has no X server";
            return;
        }
        const auto launcher = accessibilityBusLauncher();
        if (launcher.empty()) {
            failure_ = "at-spi-bus-launcher is not installed (at-spi2-core, scripts/deps)";
            return;
        }
        windowManager_ = std::make_unique<TestWindowManager>(side_.display->name());
        if (!windowManager_->running()) {
            failure_ = "openbox on the " + side_.name + ": " + windowManager_->failure();
            return;
        }
        const auto socket = runFolder() / "bus";
        sessionBus_ = "unix:path=" + socket.string();
        session_ = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + sessionBus_},
                         "session-bus");
        if (!TwoMachines::waitUntil([&] { return std::filesystem::exists(socket) || !session_->running(); },
                                    std::chrono::seconds(10)) ||
            !session_->running()) {
            failure_ = "the session bus of the " + side_.name + " did not start: " + session_->log();
            return;
        }
        // The launcher stops the accessibility bus it started only when it is
        // asked to end; killed, it leaves that bus behind. So it is told to
        // end when the test goes, however the test goes.
        launcher_ = start({"setpriv", "--pdeathsig", "TERM", "--", launcher, "--launch-immediately"},
                          "accessibility-bus");
        reader_ = std::make_unique<AccessibilityReader>(sessionBus_);
        if (!reader_->connected()) {
            failure_ = "the accessibility bus of the " + side_.name + ": " + reader_->failure() + " " +
                       launcher_->log();
            return;
        }
        screen_ = std::make_unique<ScreenReader>(side_.display->name());
        keyboard_ = std::make_unique<TestKeyboard>(side_.display->name());
        ready_ = screen_->connected() && keyboard_->connected();
        if (!ready_) failure_ = "the X server of the " + side_.name + " cannot be read";
    }
    ~SideDesktop() {
        // The applications' buses go after them (the test ends those first).
        reader_.reset();
        if (launcher_) {
            launcher_->signal(SIGTERM);
            launcher_->exitWithin(std::chrono::seconds(10));
        }
        launcher_.reset();
        session_.reset();
    }
    SideDesktop(const SideDesktop&) = delete;
    SideDesktop& operator=(const SideDesktop&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }

    // The environment of an application on this desktop: the user's, the
    // session bus, Qt's accessibility bridge on from its start (set alone,
    // the accessibility bus address misses the enable signal sent while the
    // bridge is built), scale 1, and `extra`.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env = machines_.environment(side_, user_);
        std::erase_if(env, [](const std::string& entry) {
            return entry.starts_with("QT_SCALE_FACTOR=") || entry.starts_with("QT_ENABLE_HIGHDPI_SCALING=") ||
                   entry.starts_with("AT_SPI_BUS_ADDRESS=") || entry.starts_with("LANG=") ||
                   entry.starts_with("LANGUAGE=") || entry.starts_with("LC_ALL=");
        });
        env.insert(env.end(),
                   {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus_, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                    "QT_ENABLE_HIGHDPI_SCALING=0", "LANG=en_GB.UTF-8"});
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // Starts argv on this side as this user, its output in <user>-<log>.log.
    std::unique_ptr<MachineProcess> start(std::vector<std::string> argv, const std::string& log,
                                          const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> full = TwoMachines::enter(side_);
        full.insert(full.end(), argv.begin(), argv.end());
        return std::make_unique<MachineProcess>(std::move(full), environment(extra),
                                                machines_.folder() / (user_ + "-" + log + ".log"));
    }

    // The address of this desktop's session bus.
    const std::string& sessionBus() const { return sessionBus_; }
    // A test's own service on this desktop's session bus: one that opens
    // the bus DBUS_SESSION_BUS_ADDRESS names while it is built.
    template <typename Servizio> std::unique_ptr<Servizio> onSessionBus() const {
        const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string saved = before ? before : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_.c_str(), 1);
        auto service = std::make_unique<Servizio>();
        if (before)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        return service;
    }
    // This user's settings folder (XDG_CONFIG_HOME).
    std::filesystem::path configHome() const { return machines_.folder() / user_ / "config"; }

    AccessibilityReader& reader() { return *reader_; }
    ScreenReader& screen() { return *screen_; }
    TestKeyboard& keyboard() { return *keyboard_; }

    // A click at the middle of what the node reports, as a hand gives it:
    // once it holds still, since its window may still be sliding into place.
    void click(const AccessibleNode& node) {
        const AccessibleNode now = reader_->still(node);
        screen_->click(now.centreX(), now.centreY());
    }

    // A showing top-level window of this desktop's applications, by its title.
    std::optional<AccessibleNode> window(const std::string& title, std::chrono::steady_clock::duration limit) {
        return reader_->waitFor(
            [&](const AccessibleNode& n) { return n.depth == 2 && n.name == title && n.showing(); }, limit);
    }

    // Presses, as a hand does, the showing button named `name` in the window
    // titled `title` (in any window, for an empty title: a sheet's), once it
    // is enabled there. False when it is not within `limit`.
    bool press(const std::string& title, const std::string& name,
               std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::optional<AccessibleNode> button;
        std::string above;
        // A hand presses what it sees: a button under another window is not
        // pressed (a window placed or raised late may still cover it).
        TwoMachines::waitUntil(
            [&] {
                button = control(title, name, AccessibleNode::pushButton,
                                 std::max<std::chrono::steady_clock::duration>(
                                     std::chrono::steady_clock::duration::zero(),
                                     end - std::chrono::steady_clock::now()));
                if (!button) return true;
                above = frontAt(button->centreX(), button->centreY());
                return title.empty() || above.starts_with(title);
            },
            limit);
        if (!button) return false;
        if (!title.empty() && !above.starts_with(title)) {
            std::cout << "\"" << name << "\" of \"" << title << "\" is under \"" << above << "\"\n";
            return false;
        }
        click(*button);
        return true;
    }

    // The name of the front window at a point of the screen.
    std::string frontAt(int x, int y) {
        std::string front;
        // In stacking order: the last named one there is in front.
        for (const auto& w : screen_->windows())
            if (!w.name.empty() && x >= w.rect.x && y >= w.rect.y && x < w.rect.x + w.rect.width &&
                y < w.rect.y + w.rect.height)
                front = w.name;
        return front;
    }

    // The showing, enabled control named `name` with `role` inside the window
    // titled `title` (any window, for an empty title), once there is one
    // within `limit`.
    std::optional<AccessibleNode> control(const std::string& title, const std::string& name, std::uint32_t role,
                                          std::chrono::steady_clock::duration limit) {
        std::optional<AccessibleNode> found;
        TwoMachines::waitUntil(
            [&] {
                for (const auto& window : reader_->windows(title))
                    for (const auto& n : window)
                        if (n.depth > 2 && n.name == name && n.role == role && n.showing() && n.enabled() &&
                            within(n.extents, window.front().extents)) {
                            found = n;
                            return true;
                        }
                return false;
            },
            limit);
        return found;
    }

    // The six digits the window titled `title` shows, left to right, once it
    // shows six within `limit`; empty when it does not.
    std::string digits(const std::string& title, std::chrono::steady_clock::duration limit) {
        std::string shown;
        TwoMachines::waitUntil(
            [&] {
                for (const auto& window : reader_->windows(title))
                    if ((shown = AccessibilityReader::digits(window, window.front().extents)).size() == 6)
                        return true;
                shown.clear();
                return false;
            },
            limit);
        return shown;
    }

    // Chooses `entry` in a combo box as a keyboard user does, in the
    // active window. Qt's popup list is not in the tree and a click would
    // open it at its own time, so the combo takes the focus by Tab and Down
    // or Up moves until the combo's name reads the entry. False when that
    // does not happen within `limit`.
    bool choose(const AccessibleNode& combo, const std::string& entry,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        const auto left = [&] { return end - std::chrono::steady_clock::now(); };
        auto now = reader_->reread(combo);
        while (now && !now->focused() && left().count() > 0) {
            keyboard_->chord({keyboard_->keyOf(0xff09)});
            TwoMachines::waitUntil(
                [&] { return !(now = reader_->reread(combo)) || now->focused(); },
                std::min<std::chrono::steady_clock::duration>(left(), std::chrono::seconds(1)));
        }
        // Down to the last entry, then up to the first: every entry is met.
        for (const xcb_keysym_t direction : {0xff54u, 0xff52u}) {
            std::string last;
            while (now && now->focused() && now->name != entry && now->name != last && left().count() > 0) {
                last = now->name;
                keyboard_->chord({keyboard_->keyOf(direction)});
                // The name follows the key on the application's own time;
                // past the last entry it stays.
                TwoMachines::waitUntil(
                    [&] { return !(now = reader_->reread(combo)) || now->name != last; },
                    std::min<std::chrono::steady_clock::duration>(left(), std::chrono::seconds(1)));
            }
            if (now && now->name == entry) return true;
        }
        return false;
    }

    // The screen (<label>-screen.png) and the accessibility tree
    // (<label>-accessibility.txt) in `folder`.
    void keep(const std::filesystem::path& folder, const std::string& label) {
        std::filesystem::create_directories(folder);
        if (screen_) {
            const Picture picture = screen_->grab(screen_->screen());
            QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                         picture.width * 4, QImage::Format_RGB32);
            image.save(QString::fromStdString((folder / (label + "-screen.png")).string()), "PNG");
        }
        if (reader_) std::ofstream(folder / (label + "-accessibility.txt")) << reader_->dump();
    }

  private:
    static bool within(const PixelRect& inner, const PixelRect& outer) {
        return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
               inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
    }

    std::filesystem::path runFolder() const {
        // Made by the environment, with the user's other folders.
        machines_.environment(side_, user_);
        return machines_.folder() / user_ / "run";
    }

    TwoMachines& machines_;
    TwoMachines::Side& side_;
    std::string user_;
    std::string sessionBus_;
    std::unique_ptr<TestWindowManager> windowManager_;
    std::unique_ptr<MachineProcess> session_;
    std::unique_ptr<MachineProcess> launcher_;
    std::unique_ptr<AccessibilityReader> reader_;
    std::unique_ptr<ScreenReader> screen_;
    std::unique_ptr<TestKeyboard> keyboard_;
    bool ready_ = false;
    std::string failure_;
};

} // namespace orvanto
