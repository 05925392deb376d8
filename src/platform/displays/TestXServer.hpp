#pragma once

// For tests only: a private X server on a display number it picks itself
// (Xvfb for one screen, Xorg with the dummy driver for several monitors),
// stopped when the object goes. When it cannot start, running() is false and
// failure() says why, for the test to skip with.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {

class TestXServer {
public:
    enum class Kind { xvfb, dummy };

    // `extraArguments` go to the server as they are (for example
    // "-extension", "XTEST" to start one without an extension).
    // `dummyMode` ("1920x1080") is the first monitor's mode of the dummy
    // driver, which otherwise starts it at the largest that fits (2048×1536).
    explicit TestXServer(Kind kind, std::string xvfbScreen = "1280x800x24",
                         std::vector<std::string> extraArguments = {}, std::string dummyMode = {}) {
        char pattern[] = "/tmp/orvanto-x-XXXXXX";
        if (!::mkdtemp(pattern)) {
            failure_ = "no temporary folder";
            return;
        }
        folder_ = pattern;
        std::vector<std::string> argv;
        if (kind == Kind::xvfb) {
            argv = {"Xvfb", "-displayfd", "3", "-screen", "0", xvfbScreen, "-nolisten", "tcp", "-noreset"};
        } else {
            std::filesystem::create_directory(folder_ / "conf.d");
            std::ofstream(folder_ / "xorg.conf") << "Section \"ServerFlags\"\n"
                                                    "  Option \"AutoAddDevices\" \"false\"\n"
                                                    "  Option \"AutoAddGPU\" \"false\"\n"
                                                    "EndSection\n"
                                                    "Section \"Device\"\n  Identifier \"d0\"\n  Driver \"dummy\"\n"
                                                    "  VideoRam 256000\nEndSection\n"
                                                    "Section \"Monitor\"\n  Identifier \"m0\"\n"
                                                    "  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\n"
                                                    "EndSection\n"
                                                    "Section \"Screen\"\n  Identifier \"s0\"\n  Device \"d0\"\n"
                                                    "  Monitor \"m0\"\n  DefaultDepth 24\n"
                                                    "  SubSection \"Display\"\n    Depth 24\n"
                                                    "    Virtual 7680 4320\n"
                                                 << (dummyMode.empty() ? "" : "    Modes \"" + dummyMode + "\"\n")
                                                 << "  EndSubSection\nEndSection\n";
            argv = {"Xorg",       "-displayfd", "3",         "-config",
                    (folder_ / "xorg.conf").string(),        "-configdir",
                    (folder_ / "conf.d").string(),           "-logfile",
                    (folder_ / "Xorg.log").string(),         "-noreset",
                    "-nolisten",  "tcp",        "-novtswitch", "-sharevts"};
        }
        argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
        start(argv);
    }

    ~TestXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!waitFor(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                waitFor(std::chrono::seconds(5));
            }
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    bool running() const { return pid_ > 0 && !name_.empty(); }
    const std::string& failure() const { return failure_; }
    // ":N"
    const std::string& name() const { return name_; }

    // Runs a tool (xrandr ...) against this server; its exit status, or -1.
    int run(std::vector<std::string> argv) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
        env.push_back("DISPLAY=" + name_);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // Turns `output` of the dummy driver on at width × height, placed by
    // `where` ("--right-of", "--same-as") relative to `other`.
    bool enableOutput(const std::string& output, int width, int height, const std::string& where,
                      const std::string& other) const {
        std::string mode = "orvanto" + std::to_string(width) + "x" + std::to_string(height);
        int htotal = width + 24, vtotal = height + 3;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.3f", htotal * static_cast<double>(vtotal) * 60.0 / 1e6);
        run({"xrandr", "--newmode", mode, clock, std::to_string(width), std::to_string(width + 8),
             std::to_string(width + 16), std::to_string(htotal), std::to_string(height), std::to_string(height + 1),
             std::to_string(height + 2), std::to_string(vtotal)});
        return run({"xrandr", "--addmode", output, mode}) == 0 &&
               run({"xrandr", "--output", output, "--mode", mode, where, other}) == 0;
    }

private:
    void start(std::vector<std::string>& argv) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            failure_ = "no pipe";
            return;
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::string log = (folder_ / "server.out").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Its own process group, so that a terminal's signals go to the test only.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        int spawned = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            failure_ = argv[0] + " cannot be started";
            ::close(fds[0]);
            return;
        }
        std::string number;
        pollfd watched{fds[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&watched, 1, 200) <= 0) continue;
            char buffer[16];
            ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            failure_ = argv[0] + " did not start (see " + log + ")";
            return;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
    }

    bool waitFor(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::filesystem::path folder_;
    pid_t pid_ = 0;
    std::string name_;
    std::string failure_;
};

} // namespace orvanto
