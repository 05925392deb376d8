#pragma once

// For tests only: a private X server on a display number it picks itself
// (Xvfb for one screen, Xorg with the dummy driver for several monitors),
// stopped and its folder removed when the object goes. The server is killed
// when the thread that made the object ends (see spawnProcess), so that a
// test killed before its clean-up leaves no server running. When it cannot
// start, running() is false and failure() says why, for the test to skip with.
//
// The display number is claimed host-wide before the server starts: a lock
// on /tmp/orvanto-displays/<N>, held while the server lives. The servers'
// own search binds an abstract socket, which is private to a network
// namespace, so a server started in another namespace would take a number
// in use here and replace its socket file under /tmp, which they all share.
//
// Its folder, /tmp/orvanto-x-XXXXXX, holds the configuration and the logs.
// The server's output file, server.log, is locked by the test that made it
// and stays locked while the server holds it open as its output: a folder
// whose server.log nobody locks has lost both, and the next server made
// removes it.

#include "support/ChildProcess.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {

class TestXServer {
public:
    enum class Kind { xvfb, dummy };

    // `extraArguments` go to the server as they are (for example
    // "-extension", "XTEST" to start one without an extension).
    // `dummyMode` ("1920x1080") is the first monitor's mode of the dummy
    // driver, which otherwise starts it at the largest that fits (2048×1536).
    // `dummySections` go into the dummy's configuration as they are (input
    // devices of a test driver, and the layout that uses them).
    explicit TestXServer(Kind kind, std::string xvfbScreen = "1280x800x24",
                         std::vector<std::string> extraArguments = {}, std::string dummyMode = {},
                         std::string dummySections = {}) {
        removeFoldersOfEndedServers();
        if (!makeFolder()) {
            failure_ = "no temporary folder";
            return;
        }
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
                                                 << "  EndSubSection\nEndSection\n"
                                                 << dummySections;
            argv = {"Xorg",       "-displayfd", "3",         "-config",
                    (folder_ / "xorg.conf").string(),        "-configdir",
                    (folder_ / "conf.d").string(),           "-logfile",
                    (folder_ / "Xorg.log").string(),         "-noreset",
                    "-nolisten",  "tcp",        "-novtswitch", "-sharevts"};
        }
        argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
        // A server that cannot listen on its number ends at once; the next is tried.
        for (int from = 1, attempt = 0; attempt < 8; ++attempt) {
            const auto number = claimDisplay(from);
            if (!number) {
                failure_ = "no display number free under " + std::string(claims);
                return;
            }
            auto withDisplay = argv;
            withDisplay.insert(withDisplay.begin() + 1, ":" + std::to_string(*number));
            if (start(withDisplay) || pid_ > 0) return;
            releaseClaim();
            from = *number + 1;
        }
    }

    ~TestXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!waitFor(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                waitFor(std::chrono::seconds(5));
            }
        }
        if (output_ >= 0) ::close(output_);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
        releaseClaim();
    }

    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    // Kills the server at once, as a crash would for its clients, and waits for its end.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitFor(std::chrono::seconds(10));
    }

    bool running() const { return pid_ > 0 && !name_.empty(); }
    const std::string& failure() const { return failure_; }
    // ":N"
    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Runs a tool (xrandr ...) against this server; its exit status, or -1.
    int run(const std::vector<std::string>& argv) const {
        std::vector<std::string> env;
        for (auto& e : currentEnvironment())
            if (!e.starts_with("DISPLAY=")) env.push_back(std::move(e));
        env.push_back("DISPLAY=" + name_);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t child = spawnProcess(argv, env, {{STDOUT_FILENO, nowhere}});
        ::close(nowhere);
        if (child < 0) return -1;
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
    // What tests killed before their clean-up left: folders of ours whose
    // server.log nobody locks. A folder without one is being made, or was
    // made before the lock existed, and is left alone.
    static void removeFoldersOfEndedServers() {
        std::vector<std::filesystem::path> candidates;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/tmp", error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename().string().starts_with("orvanto-x-")) candidates.push_back(it->path());
        for (const auto& folder : candidates) {
            struct stat about {};
            const bool ours = ::lstat(folder.c_str(), &about) == 0 && S_ISDIR(about.st_mode) &&
                              about.st_uid == ::geteuid();
            if (!ours) continue;
            const int output = ::open((folder / "server.log").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (output < 0) continue;
            if (::flock(output, LOCK_EX | LOCK_NB) == 0) std::filesystem::remove_all(folder, error);
            ::close(output);
        }
    }

    // The folder with its server.log locked; the file takes its name only
    // once locked, so that no other test sees it unlocked while we live.
    bool makeFolder() {
        char pattern[] = "/tmp/orvanto-x-XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        folder_ = pattern;
        const auto making = folder_ / "server.log.new";
        output_ = ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return output_ >= 0 && ::flock(output_, LOCK_EX) == 0 &&
               ::rename(making.c_str(), (folder_ / "server.log").c_str()) == 0;
    }

    static constexpr const char* claims = "/tmp/orvanto-displays";

    // The lowest number from `from` that no test claims and no server
    // answers on, claimed; none when the claims' folder is not a folder.
    std::optional<int> claimDisplay(int from) {
        ::mkdir(claims, 01777);
        ::chmod(claims, 01777);
        struct stat about {};
        if (::lstat(claims, &about) != 0 || !S_ISDIR(about.st_mode)) return std::nullopt;
        for (int n = from; n < 1000; ++n) {
            const std::string path = std::string(claims) + "/" + std::to_string(n);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || serverAnswers(n)) {
                ::close(fd);
                continue;
            }
            claim_ = fd;
            return n;
        }
        return std::nullopt;
    }

    void releaseClaim() {
        if (claim_ >= 0) ::close(claim_);
        claim_ = -1;
    }

    // Whether an X server, not one of ours, listens on display `n`: on its
    // socket file, or on its abstract socket in this namespace. A socket file
    // that refuses is what a killed server left, and goes.
    static bool serverAnswers(int n) {
        if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) return true;
        const std::string file = "/tmp/.X11-unix/X" + std::to_string(n);
        if (connectError(file, true) == 0) return true;
        const int error = connectError(file, false);
        if (error == ENOENT) return false;
        return error != ECONNREFUSED || ::unlink(file.c_str()) != 0;
    }

    // 0 when a stream socket connects to `name` (a path, or an abstract
    // name), else why not.
    static int connectError(const std::string& name, bool abstract) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return errno;
        const int error = ::connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
        ::close(s);
        return error;
    }

    // True once the server said its number; pid_ stays set when it still
    // runs without having said it.
    bool start(const std::vector<std::string>& argv) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            failure_ = "no pipe";
            return false;
        }
        // Its own process group, so that a terminal's signals go to the test only.
        pid_ = spawnProcess(argv, currentEnvironment(),
                            {{3, fds[1]}, {STDOUT_FILENO, output_}, {STDERR_FILENO, output_}}, true);
        ::close(fds[1]);
        if (pid_ < 0) {
            pid_ = 0;
            failure_ = argv[0] + " cannot be started";
            ::close(fds[0]);
            return false;
        }
        const auto number = readLineWithin(fds[0], std::chrono::seconds(20));
        ::close(fds[0]);
        if (!number) {
            failure_ = argv[0] + " did not start (see " + (folder_ / "server.log").string() + ")";
            // A server that ended is reaped here, so that the next number is tried.
            waitFor(std::chrono::seconds(2));
            return false;
        }
        name_ = ":" + *number;
        failure_.clear();
        return true;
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
    int output_ = -1; // server.log, locked
    int claim_ = -1;  // the display number's claim, locked
    pid_t pid_ = 0;
    std::string name_;
    std::string failure_;
};

} // namespace orvanto
