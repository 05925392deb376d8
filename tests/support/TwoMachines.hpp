#pragma once

// Two simulated machines on one host, joined by a Thunderbolt cable: two
// network namespaces and one veth pair whose ends are both named
// "thunderbolt0" (the interface layer's name rule reads them as Thunderbolt),
// with self-assigned 169.254 addresses. Each side runs scripts/avahi-sandbox
// held open in its namespace: a private /run, its own system bus and an
// avahi-daemon with its own host name, allowed on its cable end only. Every
// process of a side enters it through the sandbox (its namespace's
// /sys/class/net, its /run); each is killed if the test dies (see
// spawnProcess).
//
// With displays, the receiver side gets Xvfb at 1920×1080×24 with GLX and the
// sender side Xorg with the dummy driver, DUMMY0 at 1920×1080 and the other
// DUMMY outputs free. Both servers run in the machine's own namespace, where
// their display numbers cannot collide; the sides reach them through the
// socket files under /tmp.
//
// With sound, each side gets a PulseAudio daemon started in its sandbox, with
// no session bus, found through the PULSE_SERVER of the side's processes:
// its default null sink "casse" runs at 48 kHz on the receiver and 44.1 kHz
// on the sender, whose capture resamples.
//
// Everything is stopped and removed when the object goes, each step bounded
// in time. When something cannot be made here, ready() is false and failure()
// says why, for the test to skip with.

#include "platform/displays/TestXServer.hpp"
#include "support/ChildProcess.hpp"
#include "support/PulseDaemon.hpp"
#include "support/TemporaryFolder.hpp"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {

// A process running on one side: its own HOME and XDG folders, standard
// output and error in a log file; killed when the object goes, or when the
// thread that made it ends (see spawnProcess).
class MachineProcess {
public:
    using Clock = std::chrono::steady_clock;

    MachineProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   std::filesystem::path log)
        : log_(std::move(log)), pid_(spawnLogged(argv, environment, log_)) {}
    ~MachineProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            exitWithin(std::chrono::seconds(10));
        }
    }
    MachineProcess(const MachineProcess&) = delete;
    MachineProcess& operator=(const MachineProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    void signal(int number) const {
        if (pid_ > 0 && !status_) ::kill(pid_, number);
    }
    // The exit status, -1 for an end by a signal; none while it runs.
    std::optional<int> exitWithin(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::filesystem::path& logFile() const { return log_; }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class TwoMachines {
public:
    struct Side {
        std::string name;     // "receiver" or "sender"
        std::string netns;    // the namespace's name under /run/netns
        std::string hostName; // its avahi daemon's, this test's own: "….local" in what it announces
        std::string address;  // on its cable end, 169.254.x.y
        std::string computerName; // its /etc/machine-info's PRETTY_HOSTNAME
        pid_t inside = -1;    // the held sandbox, for nsenter
        pid_t sandbox = -1;
        int hold = -1;        // its standard input: closing it ends the sandbox
        std::unique_ptr<TestXServer> display;
        std::unique_ptr<PulseDaemon> sound;
    };

    static constexpr const char* cable = "thunderbolt0";

    // `sourceDir` holds scripts/avahi-sandbox.
    explicit TwoMachines(const std::string& sourceDir, bool withDisplays, bool withSound = false) {
        receiver_.name = "receiver";
        sender_.name = "sender";
        receiver_.computerName = "Orvanto receiver";
        sender_.computerName = "Orvanto sender";
        const std::string tag = "orvanto-e2e-" + std::to_string(::getpid());
        receiver_.netns = tag + "-r";
        sender_.netns = tag + "-s";
        receiver_.hostName = tag + "-receiver";
        sender_.hostName = tag + "-sender";
        // A /16 of its own per test process, so that two runs on the host never share a pair.
        const int third = 1 + ::getpid() % 250;
        receiver_.address = "169.254." + std::to_string(third) + ".1";
        sender_.address = "169.254." + std::to_string(third) + ".2";
        if (::geteuid() != 0) {
            failure_ = "network namespaces need root";
            return;
        }
        removeStaleNamespaces();
        if (!makeCable()) return;
        if (!holdSandbox(sourceDir, receiver_) || !holdSandbox(sourceDir, sender_)) return;
        if (!nameComputer(receiver_) || !nameComputer(sender_)) return;
        if (withDisplays && !startDisplays()) return;
        if (withSound && !startSound()) return;
        ready_ = true;
    }

    ~TwoMachines() {
        for (Side* side : {&sender_, &receiver_}) {
            side->sound.reset();
            side->display.reset();
            if (side->hold >= 0) ::close(side->hold);
            if (side->sandbox > 0) {
                ::kill(side->sandbox, SIGTERM);
                reap(side->sandbox, std::chrono::seconds(10));
            }
        }
        for (const Side* side : {&sender_, &receiver_})
            if (namespaceMade_) runChild({"ip", "netns", "delete", side->netns});
    }
    TwoMachines(const TwoMachines&) = delete;
    TwoMachines& operator=(const TwoMachines&) = delete;

    // The half of a test that runs itself again on a side (ORVANTO_E2E_PART),
    // empty in the test itself.
    static std::string part() {
        const char* p = std::getenv("ORVANTO_E2E_PART");
        return p ? p : "";
    }

    static bool waitUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    Side& receiver() { return receiver_; }
    Side& sender() { return sender_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // The start of an argument vector that runs a program on `side`: its
    // network namespace and the sandbox's mounts.
    static std::vector<std::string> enter(const Side& side) {
        return {"nsenter", "-t", std::to_string(side.inside), "-n", "-m", "--"};
    }

    // The environment of a fresh user on `side`: our own without what names
    // a session, a display or our settings, with its own HOME and XDG
    // folders (made under the fixture's folder, one set per `user`), its X
    // server when it has one, and `extra`.
    std::vector<std::string> environment(const Side& side, const std::string& user,
                                         const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name == "DBUS_SESSION_BUS_ADDRESS" || name == "XAUTHORITY" || name == "DESKTOP_STARTUP_ID" ||
                name.substr(0, 4) == "XDG_" || name.substr(0, 8) == "ORVANTO_")
                continue;
            env.emplace_back(entry);
        }
        const auto base = folder_.path() / user;
        for (auto [variable, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                        {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
                                        {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}}) {
            std::filesystem::create_directories(base / folder);
            env.push_back(std::string(variable) + "=" + (base / folder).string());
        }
        ::chmod((base / "run").c_str(), 0700);
        if (side.display) {
            env.push_back("DISPLAY=" + side.display->name());
            env.push_back("QT_QPA_PLATFORM=xcb");
        }
        if (side.sound) env.push_back("PULSE_SERVER=" + side.sound->server());
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // Starts argv on `side` as `user`, its output in <folder>/<user>.log.
    std::unique_ptr<MachineProcess> start(const Side& side, const std::string& user, std::vector<std::string> argv,
                                          const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> full = enter(side);
        full.insert(full.end(), argv.begin(), argv.end());
        return std::make_unique<MachineProcess>(std::move(full), environment(side, user, extra),
                                                folder_.path() / (user + ".log"));
    }

private:
    bool fail(std::string why) {
        failure_ = std::move(why);
        return false;
    }

    // What a test killed by its time limit left: namespaces of processes gone.
    static void removeStaleNamespaces() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("orvanto-e2e-")) continue;
            const std::string owner = name.substr(12, name.rfind('-') - 12);
            if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos) continue;
            if (::kill(static_cast<pid_t>(std::stol(owner)), 0) != 0 && errno == ESRCH)
                runChild({"ip", "netns", "delete", name});
        }
    }

    bool makeCable() {
        for (const char* tool : {"ip", "nsenter", "unshare"})
            if (!onPath(tool)) return fail(std::string(tool) + " is not installed");
        if (runChild({"ip", "netns", "add", receiver_.netns}) != 0) return fail("ip netns add cannot make a namespace here");
        namespaceMade_ = true;
        if (runChild({"ip", "netns", "add", sender_.netns}) != 0) return fail("ip netns add failed for a second namespace");
        // Named apart in the machine's namespace, renamed as they move in.
        const std::string a = "orve" + std::to_string(::getpid() % 100000) + "a";
        const std::string b = "orve" + std::to_string(::getpid() % 100000) + "b";
        if (runChild({"ip", "link", "add", a, "type", "veth", "peer", "name", b}) != 0)
            return fail("veth links cannot be made here");
        for (auto [end, side] : {std::pair{a, &receiver_}, {b, &sender_}}) {
            if (runChild({"ip", "link", "set", end, "netns", side->netns, "name", cable}) != 0 ||
                runChild({"ip", "-n", side->netns, "addr", "add", side->address + "/16", "dev", cable}) != 0 ||
                runChild({"ip", "-n", side->netns, "link", "set", cable, "up"}) != 0 ||
                runChild({"ip", "-n", side->netns, "link", "set", "lo", "up"}) != 0) {
                runChild({"ip", "link", "delete", end});
                return fail("cannot set the cable end up in " + side->netns);
            }
        }
        return true;
    }

    bool holdSandbox(const std::string& sourceDir, Side& side) {
        ChildProcess spawned = spawnChild({sourceDir + "/scripts/avahi-sandbox", "--netns", side.netns, "--interface",
                                           cable, "--host-name", side.hostName, "--hold"},
                                          {}, true, true);
        if (spawned.pid < 0) return fail("scripts/avahi-sandbox cannot be started");
        side.sandbox = spawned.pid;
        side.hold = spawned.input;
        // Its first line is "ready PID"; anything else is why it could not.
        const std::string said = readLineWithin(spawned.output, std::chrono::seconds(30)).value_or("");
        ::close(spawned.output);
        if (said.rfind("ready ", 0) != 0) {
            reap(side.sandbox, std::chrono::seconds(10));
            side.sandbox = -1;
            return fail("the avahi sandbox of the " + side.name + " did not start: " + said);
        }
        side.inside = static_cast<pid_t>(std::stol(said.substr(6)));
        return true;
    }

    // Each side its own computer name, or both would announce the host's and
    // collide: /etc/machine-info in the side's mounts, through an overlay of
    // /etc whose upper layer lies in the side's own /run (the host may have
    // no such file to bind over).
    bool nameComputer(const Side& side) {
        const std::string layer = "/run/orvanto-etc";
        const std::vector<std::string> mounts = {"nsenter", "-t", std::to_string(side.inside), "-m", "--"};
        auto run = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), mounts.begin(), mounts.end());
            return runChild(argv) == 0;
        };
        if (!run({"mkdir", "-p", layer + "/upper", layer + "/work"}))
            return fail("cannot make the /etc layer of the " + side.name);
        const auto file = std::filesystem::path("/proc") / std::to_string(side.inside) / "root" / "run" /
                          "orvanto-etc" / "upper" / "machine-info";
        std::ofstream(file) << "PRETTY_HOSTNAME=\"" << side.computerName << "\"\n";
        if (!run({"mount", "-t", "overlay", "orvanto-etc", "-o",
                  "lowerdir=/etc,upperdir=" + layer + "/upper,workdir=" + layer + "/work", "/etc"}))
            return fail("cannot lay the own /etc/machine-info over the " + side.name + "'s /etc");
        return true;
    }

    bool startDisplays() {
        receiver_.display = std::make_unique<TestXServer>(TestXServer::Kind::xvfb, "1920x1080x24");
        if (!receiver_.display->running()) return fail("Xvfb: " + receiver_.display->failure());
        if (!hasExtension(receiver_.display->name(), "GLX")) return fail("Xvfb offers no GLX here");
        sender_.display = std::make_unique<TestXServer>(TestXServer::Kind::dummy, "", std::vector<std::string>{},
                                                        "1920x1080");
        if (!sender_.display->running()) return fail("Xorg with the dummy driver: " + sender_.display->failure());
        return true;
    }

    bool startSound() {
        for (auto [side, rate] : {std::pair{&receiver_, 48'000}, {&sender_, 44'100}}) {
            side->sound = std::make_unique<PulseDaemon>(std::vector<PulseDaemon::NullSink>{{"casse", rate, 2}}, "casse",
                                                        enter(*side));
            if (!side->sound->skipReason().empty())
                return fail("the sound server of the " + side->name + ": " + side->sound->skipReason());
        }
        return true;
    }

    static bool onPath(const std::string& tool) {
        const char* path = std::getenv("PATH");
        std::string_view folders = path ? path : "/usr/bin:/bin";
        while (!folders.empty()) {
            const auto end = folders.find(':');
            if (::access((std::string(folders.substr(0, end)) + "/" + tool).c_str(), X_OK) == 0) return true;
            if (end == std::string_view::npos) break;
            folders.remove_prefix(end + 1);
        }
        return false;
    }

    static bool hasExtension(const std::string& display, const char* name) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        bool present = false;
        if (!xcb_connection_has_error(c)) {
            auto* reply = xcb_query_extension_reply(
                c, xcb_query_extension(c, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name),
                nullptr);
            present = reply && reply->present;
            std::free(reply);
        }
        xcb_disconnect(c);
        return present;
    }

    // Waits for a child that was asked to end; kills it past `limit`.
    static void reap(pid_t pid, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
            if (done == pid || done < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    TemporaryFolder folder_;
    Side receiver_;
    Side sender_;
    bool namespaceMade_ = false;
    bool ready_ = false;
    std::string failure_;
};

} // namespace orvanto
