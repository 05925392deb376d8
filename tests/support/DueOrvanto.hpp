#pragma once

// For tests only: two simulated machines (TwoMachines, with displays), each
// with one user's desktop read through its own accessibility bus
// (SideDesktop). A is the sender's side, on Xorg with the dummy driver; B,
// the screen, is the receiver's side, on Xvfb with GLX. When something
// cannot be made here, ready() is false and failure() says why, for the test
// to skip with.
//
// Each side runs `orvanto` as its user starts it: no role, default settings
// (those it left itself on an earlier start). `pairAndExtend` is the way a
// user first extends A's screen onto B: each screen window lists the other,
// «Estendi» on A, the same six digits on both sides, «Consenti sempre» on B,
// the stream running.
//
// `keep` gathers, for a failure, every log of both sides, both screens and
// both accessibility trees in one folder that outlives the test.
//
// Links GoogleTest, orvanto_foundation_network and xcb-randr beside what
// SideDesktop links; ORVANTO_EXECUTABLE names the application, unless a test
// gives another copy of it (`useExecutable`: an installed one).

#include "foundation/L10n.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "support/SideDesktop.hpp"
#include "support/TestPainter.hpp"
#include "support/TwoMachines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvanto {

class DueOrvanto {
  public:
    // `sourceDir` holds scripts/avahi-sandbox; `withSound` gives each side
    // its sound server (TwoMachines).
    explicit DueOrvanto(const std::string& sourceDir, bool withSound = false) : machines_(sourceDir, true, withSound) {
        if (!machines_.ready()) {
            failure_ = machines_.failure();
            return;
        }
        a_ = std::make_unique<SideDesktop>(machines_, machines_.sender(), "A");
        if (!a_->ready()) {
            failure_ = a_->failure();
            return;
        }
        b_ = std::make_unique<SideDesktop>(machines_, machines_.receiver(), "B");
        if (!b_->ready()) {
            failure_ = b_->failure();
            return;
        }
        ready_ = true;
    }
    DueOrvanto(const DueOrvanto&) = delete;
    DueOrvanto& operator=(const DueOrvanto&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    SideDesktop& a() { return *a_; }
    SideDesktop& b() { return *b_; }
    TwoMachines& machines() { return machines_; }

    // Starts `orvanto` on `side` as its user does; a later start on the same
    // side keeps the earlier one's log beside its own (orvanto-2.log, ...).
    MachineProcess& startOrvanto(SideDesktop& side, const std::vector<std::string>& extra = {}) {
        auto& started = orvanto_[&side];
        const std::size_t count = ++starts_[&side];
        started = side.start({executable_}, count == 1 ? "orvanto" : "orvanto-" + std::to_string(count),
                             extra);
        return *started;
    }
    // The `orvanto` both sides start from now on.
    void useExecutable(std::string program) { executable_ = std::move(program); }

    // The last `orvanto` started on `side`, or null.
    MachineProcess* orvanto(SideDesktop& side) {
        const auto found = orvanto_.find(&side);
        return found == orvanto_.end() ? nullptr : found->second.get();
    }

    // Starts `orvanto` again on `side` as a user does from the launcher while
    // it runs: the second copy hands over to the first, which shows its start
    // window (its screen window, when it extends with no tray to offer Stop),
    // and ends. False when it does not end within `limit`.
    bool relaunch(SideDesktop& side, std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
        const std::size_t count = ++starts_[&side];
        auto again = side.start({executable_}, "orvanto-" + std::to_string(count));
        return again->exitWithin(limit).has_value();
    }

    // The screen window's title, the window pairing happens in.
    static std::string screenWindow() { return L10n::text("sc.finestra.titolo"); }

    // Opens the screen window as its user does, or brings it to the front:
    // the gear of the start window's screen row. One in front already is
    // taken as it is.
    ::testing::AssertionResult openScreenWindow(SideDesktop& side) {
        return openFromStartWindow(side, screenWindow(), L10n::text("sc.fascia.impostazioni"));
    }

    // The file-transfer window's title.
    static std::string transferWindow() { return L10n::text("ft.window.title"); }

    // Opens the file-transfer window as its user does: the gear of the start
    // window's file row.
    ::testing::AssertionResult openTransferWindow(SideDesktop& side) {
        return openFromStartWindow(side, transferWindow(), L10n::text("rolepicker.transfer.settings"));
    }

    // Opens the window titled `title` by the start window's button named
    // `gear`, or brings it to the front; one in front already is taken as it is.
    ::testing::AssertionResult openFromStartWindow(SideDesktop& side, const std::string& title,
                                                   const std::string& gear) {
        using namespace std::chrono_literals;
        if (const auto open = side.window(title, 0s);
            open && side.frontAt(open->centreX(), open->centreY()).starts_with(title))
            return ::testing::AssertionSuccess();
        if (!side.window("Orvanto", 30s))
            return ::testing::AssertionFailure() << "no start window\n" << side.reader().dump();
        if (!side.press("Orvanto", gear, 10s))
            return ::testing::AssertionFailure() << "no \"" << gear << "\" in the start window\n"
                                                 << side.reader().dump();
        if (!side.window(title, 10s))
            return ::testing::AssertionFailure() << "\"" << gear << "\" opened no \"" << title << "\"\n"
                                                 << side.reader().dump();
        // Read again while the window manager places and raises it.
        std::string front;
        if (!TwoMachines::waitUntil(
                [&] {
                    const auto opened = side.window(title, 0s);
                    return opened && (front = side.frontAt(opened->centreX(), opened->centreY())).starts_with(title);
                },
                15s))
            return ::testing::AssertionFailure() << "\"" << gear << "\" left \"" << title << "\" behind \""
                                                 << front << "\"";
        return ::testing::AssertionSuccess();
    }

    // The output A turned on for B, once A streams to it.
    struct Extension {
        std::string output;
        PixelRect rect;
    };

    // A extends onto B as a user pairs them the first time, both sides judged
    // from their windows: B listed in A's screen window, «Estendi», the same
    // six digits on both sides (A waiting, with «Annulla» alone), «Consenti
    // sempre» on B, A told yes and streaming onto a new output at B's size.
    // Starts the `orvanto` of a side that has none running.
    ::testing::AssertionResult pairAndExtend() {
        using namespace std::chrono_literals;
        if (auto asked = askForDigits(); !asked) return asked;
        if (!b().press(screenWindow(), L10n::text("pc.pair.always"), 5s))
            return ::testing::AssertionFailure() << "no «Consenti sempre» on B\n" << b().reader().dump();
        return waitForStream();
    }

    // The first half of pairing: both lists, «Estendi» on A, the same six
    // digits on both sides, A waiting with «Annulla» alone.
    ::testing::AssertionResult askForDigits() {
        using namespace std::chrono_literals;
        for (SideDesktop* side : {&a(), &b()})
            if (!orvanto(*side) || !orvanto(*side)->running()) startOrvanto(*side);
        const std::string title = screenWindow();
        const std::string thunderbolt = TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare();
        for (auto [side, other] : {std::pair{&a(), machines_.receiver().computerName},
                                   std::pair{&b(), machines_.sender().computerName}}) {
            if (auto opened = openScreenWindow(*side); !opened) return opened;
            if (!side->control(title, L10n::format("sc.finestra.voce", {other, thunderbolt}),
                               AccessibleNode::comboBox, 30s))
                return ::testing::AssertionFailure() << "the screen window does not list " << other
                                                     << " via Thunderbolt\n" << side->reader().dump();
        }
        if (auto asked = extend(); !asked) return asked;

        const std::string onB = b().digits(title, 20s);
        const std::string onA = a().digits(title, 5s);
        if (onB.empty()) return ::testing::AssertionFailure() << "B shows no digits\n" << b().reader().dump();
        if (onA != onB)
            return ::testing::AssertionFailure() << "A shows \"" << onA << "\", B \"" << onB << "\"\n"
                                                 << a().reader().dump();
        if (!a().control(title, L10n::text("common.button.cancel"), AccessibleNode::pushButton, 5s) ||
            a().control(title, L10n::text("pc.pair.always"), AccessibleNode::pushButton, 0s) ||
            a().control(title, L10n::text("pc.pair.deny"), AccessibleNode::pushButton, 0s))
            return ::testing::AssertionFailure() << "A does not wait with «Annulla» alone\n" << a().reader().dump();
        return ::testing::AssertionSuccess();
    }

    // A's user asks for B from A's screen window: «Estendi» with B chosen, the
    // only screen A lists.
    ::testing::AssertionResult extend() {
        using namespace std::chrono_literals;
        if (auto opened = openScreenWindow(a()); !opened) return opened;
        asked_ = orvanto(a())->log().size();
        if (!a().press(screenWindow(), L10n::text("sc.riga.estendi"), 30s))
            return ::testing::AssertionFailure() << "no «Estendi» to press on A\n" << a().reader().dump();
        return ::testing::AssertionSuccess();
    }

    // Once A, since it last asked, was told yes and streams onto a new output
    // at B's size: that output is `extension()`.
    ::testing::AssertionResult waitForStream() {
        using namespace std::chrono_literals;
        MachineProcess& sender = *orvanto(a());
        const std::string told = machines_.receiver().computerName + " ha detto sì";
        std::size_t yes = std::string::npos;
        if (!TwoMachines::waitUntil([&] { return (yes = sender.log().find(told, asked_)) != std::string::npos; },
                                    30s))
            return ::testing::AssertionFailure() << "A was not told: " << told;
        if (!TwoMachines::waitUntil(
                [&] { return sender.log().find("✅ Pipeline completa avviata.", yes) != std::string::npos; }, 60s))
            return ::testing::AssertionFailure() << "A did not stream after: " << told;
        const std::string display = machines_.sender().display->name();
        if (!TwoMachines::waitUntil([&] { return litOutputs(display).size() == 2; }, 10s))
            return ::testing::AssertionFailure() << "A turned no output on";
        for (const auto& [name, rect] : litOutputs(display))
            if (name != "DUMMY0") extension_ = {name, rect};
        const PixelRect size = b().screen().screen();
        if (!extension_.output.starts_with("DUMMY") || extension_.rect.width != size.width ||
            extension_.rect.height != size.height)
            return ::testing::AssertionFailure()
                   << "A streams onto " << extension_.output << " at " << extension_.rect.width << "x"
                   << extension_.rect.height << ", B's screen is " << size.width << "x" << size.height;
        return ::testing::AssertionSuccess();
    }

    // Stops the session from `side`'s screen window, as its user reaches it
    // in session: no window shows and the desktop has no tray, so Orvanto is
    // started again, which brings the sender's screen window up; on the
    // screen's side the start window's gear opens it.
    ::testing::AssertionResult stop(SideDesktop& side) {
        using namespace std::chrono_literals;
        if (!relaunch(side)) return ::testing::AssertionFailure() << "a second launch did not end";
        if (auto opened = openScreenWindow(side); !opened) return opened;
        if (!side.press(screenWindow(), L10n::text("sc.riga.ferma"), 10s))
            return ::testing::AssertionFailure() << "no «Ferma» to press\n" << side.reader().dump();
        return ::testing::AssertionSuccess();
    }

    // The output of the last extension.
    const Extension& extension() const { return extension_; }

    // What a sanitizer build of `orvanto` reported on either side, by log;
    // empty when nothing.
    std::string sanitizerReports() const {
        std::string reports;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(machines_.folder(), ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.find("-orvanto") == std::string::npos) continue;
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            for (const char* mark : {"Sanitizer", "runtime error"})
                if (const auto at = text.find(mark); at != std::string::npos) {
                    reports += "--- " + name + "\n" + text.substr(text.rfind('\n', at) + 1, 4000) + "\n";
                    break;
                }
        }
        return reports;
    }

    // The folder where everything of this run is kept, made on first use.
    std::filesystem::path keep() {
        const auto folder =
            std::filesystem::temp_directory_path() / ("orvanto-e2e-kept-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(machines_.folder(), ignored))
            if (entry.path().extension() == ".log")
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing, ignored);
        if (a_) a_->keep(folder, "A");
        if (b_) b_->keep(folder, "B");
        return folder;
    }

    // `side`'s own system bus as a process of this machine reaches it: the
    // socket in the side's private /run, through its sandbox's root.
    static std::string systemBus(const TwoMachines::Side& side) {
        return "unix:path=/proc/" + std::to_string(side.inside) + "/root/run/dbus/system_bus_socket";
    }

  private:
    TwoMachines machines_;
    Extension extension_;
    std::size_t asked_ = 0; // A's log when its user last asked
    // Before the machines go: their X servers and sandboxes outlive the desktops.
    std::unique_ptr<SideDesktop> a_;
    std::unique_ptr<SideDesktop> b_;
    // Ended before the desktops go: their buses outlive the applications.
    std::map<SideDesktop*, std::unique_ptr<MachineProcess>> orvanto_;
    std::map<SideDesktop*, std::size_t> starts_;
    std::string executable_ = ORVANTO_EXECUTABLE;
    bool ready_ = false;
    std::string failure_;
};

} // namespace orvanto
