#pragma once

// A real PulseAudio daemon for one test, with no sound card: null sinks made
// on demand, a tone client and a monitor recorder. The daemon has its own
// runtime folder and HOME (its stored stream and device state lives there
// and survives a restart on the same folder), no X display and a session
// bus address that names no existing path (a second daemon on a shared bus
// exits because the bus name is taken). It is a child of the test process
// (see spawnProcess), so a killed test leaves none behind. A test skips
// with skipReason() when the daemon cannot start; the daemon's log is
// printed when the test failed.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {

class PulseDaemon {
public:
    struct NullSink {
        std::string name;
        int rate;
        int channels;
    };

    // Starts the daemon with "casse" (44.1 kHz stereo) as its default sink.
    PulseDaemon() : PulseDaemon({{"casse", 44'100, 2}}, "casse") {}

    // `launcher`: the start of an argument vector that runs the daemon
    // elsewhere (another machine's namespaces); its clients still reach it
    // through the socket's path.
    PulseDaemon(std::vector<NullSink> sinks, std::string defaultSink, std::vector<std::string> launcher = {})
        : sinks_(std::move(sinks)), default_(std::move(defaultSink)), launcher_(std::move(launcher)) {
        // The tone writer must see a closed pipe as an error, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        std::filesystem::create_directories(folder_.path() / "run");
        std::filesystem::create_directories(folder_.path() / "home");
        start();
    }

    ~PulseDaemon() {
        if (testing::Test::HasFailure()) {
            std::ifstream log(folder_.path() / "pulseaudio.log");
            std::cerr << "---- pulseaudio log ----\n" << log.rdbuf() << "\n---- end of the log ----\n";
        }
        stop();
    }

    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Empty while the daemon runs; else why it does not.
    const std::string& skipReason() const { return failure_; }

    // The address that clients connect to.
    std::string server() const { return "unix:" + socket().string(); }

    // What a client process needs to find this daemon.
    std::vector<std::string> clientEnvironment() const {
        return {"PULSE_SERVER=" + server(), "HOME=" + (folder_.path() / "home").string(),
                "XDG_RUNTIME_DIR=" + (folder_.path() / "run").string(),
                "PULSE_RUNTIME_PATH=" + (folder_.path() / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_.path() / "no-bus").string()};
    }

    // Stops the daemon (SIGTERM) and starts it again on the same folder,
    // with the null sinks made so far and the same default.
    bool restart() {
        stop();
        start();
        return failure_.empty();
    }

    // The daemon gone for a while (clients see the server down), then back
    // on the same folder.
    void stopForNow() { stop(); }
    // The same, killed (SIGKILL): nothing of it says goodbye to its clients.
    void killForNow() { stop(SIGKILL); }
    bool startAgain() {
        start();
        return failure_.empty();
    }
    // The daemon stopped where it stands (SIGSTOP): its socket still takes
    // requests, nothing answers them; resume() (SIGCONT) goes on.
    bool pause() const { return pid_ >= 0 && ::kill(pid_, SIGSTOP) == 0; }
    bool resume() const { return pid_ >= 0 && ::kill(pid_, SIGCONT) == 0; }
    // pactl with `args`: its exit status; its output in `output` when given.
    int pactl(std::vector<std::string> args, std::string* output = nullptr) const {
        args.insert(args.begin(), {"pactl", "--server=" + server()});
        ChildProcess child = spawnChild(std::move(args), clientEnvironment(), false, true);
        std::string text = child.output >= 0 ? readToEnd(child.output) : std::string();
        if (output)
            *output = text;
        return child.pid < 0 ? -1 : waitForChild(child.pid);
    }

    // The server drops client `index` (pactl has no such command, and pacmd
    // wants a pid file): through the daemon's command-line socket, which
    // answers nothing when the command succeeds.
    bool killClient(std::uint32_t index) const {
        const std::string path = (folder_.path() / "run" / "cli").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const std::string command = "kill-client " + std::to_string(index) + "\n";
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(command.size()) &&
                          ::shutdown(fd, SHUT_WR) == 0;
        if (!sent) {
            ::close(fd);
            return false;
        }
        return readToEnd(fd).empty();
    }

    // A null sink made now, kept across restarts.
    bool addNullSink(const NullSink& sink) {
        sinks_.push_back(sink);
        return pactl({"load-module", "module-null-sink", "sink_name=" + sink.name, "rate=" + std::to_string(sink.rate),
                      "channels=" + std::to_string(sink.channels)}) == 0;
    }

    // The null sink's module unloaded now, and not made again on a restart.
    bool removeNullSink(const std::string& name) {
        std::erase_if(sinks_, [&](const NullSink& sink) { return sink.name == name; });
        for (const auto& module : listShort("modules"))
            if (module.size() >= 3 && module[1] == "module-null-sink" &&
                module[2].find("sink_name=" + name + " ") != std::string::npos)
                return pactl({"unload-module", module[0]}) == 0;
        return false;
    }

    bool setDefaultSink(const std::string& name) {
        default_ = name;
        return pactl({"set-default-sink", name}) == 0;
    }

    bool setDefaultSource(const std::string& name) {
        defaultSource_ = name;
        return pactl({"set-default-source", name}) == 0;
    }

    // The sink input of the client whose application name is `clientName`, or -1.
    long inputOfClient(const std::string& clientName) const {
        std::string text;
        pactl({"list", "clients"}, &text);
        std::istringstream lines(text);
        std::string client;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("Client #"))
                client = line.substr(8);
            else if (line.find("application.name = \"" + clientName + "\"") != std::string::npos)
                for (const auto& input : listShort("sink-inputs"))
                    if (input.size() > 2 && input[2] == client)
                        return std::stol(input[0]);
        }
        return -1;
    }

    // How many record streams read the source named `source`.
    int recordersOn(const std::string& source) const {
        std::string index;
        for (const auto& row : listShort("sources"))
            if (row.size() > 1 && row[1] == source)
                index = row[0];
        int count = 0;
        for (const auto& row : listShort("source-outputs"))
            count += row.size() > 1 && row[1] == index;
        return count;
    }

    // `pactl list short <what>` as lines of tab-separated fields.
    std::vector<std::vector<std::string>> listShort(const std::string& what) const {
        std::string text;
        pactl({"list", "short", what}, &text);
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            if (!fields.empty())
                rows.push_back(std::move(fields));
        }
        return rows;
    }

    // The index of a sink by name, or -1.
    long sinkIndex(const std::string& name) const {
        for (const auto& row : listShort("sinks"))
            if (row.size() > 1 && row[1] == name)
                return std::stol(row[0]);
        return -1;
    }

    // The sink name that the sink input `index` plays on, or empty.
    std::string sinkOfInput(long index) const {
        std::string sink;
        for (const auto& row : listShort("sink-inputs"))
            if (row.size() > 1 && std::stol(row[0]) == index)
                sink = row[1];
        for (const auto& row : listShort("sinks"))
            if (row.size() > 1 && row[0] == sink)
                return row[1];
        return {};
    }

    // A client playing a sine through pacat, fed by a thread of ours until it
    // is stopped or the daemon goes.
    class Tone {
    public:
        // `latency`: how far ahead the client writes; a music player's
        // buffer rides out a loaded machine where 40 ms underruns. `sink`:
        // played there from the start instead of on the default sink.
        Tone(const PulseDaemon& daemon, double hz, double dbfs, int rate, const std::string& clientName,
             std::chrono::milliseconds latency = std::chrono::milliseconds(40), const std::string& sink = {})
            : hz_(hz), amplitude_(std::pow(10.0, dbfs / 20.0)), rate_(rate) {
            std::vector<std::string> argomenti{"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
                                               "--rate=" + std::to_string(rate),
                                               "--latency-msec=" + std::to_string(latency.count()),
                                               "--client-name=" + clientName, "--server=" + daemon.server()};
            if (!sink.empty()) argomenti.push_back("--device=" + sink);
            child_ = spawnChild(argomenti, daemon.clientEnvironment(), true, false);
            if (child_.pid >= 0)
                writer_ = std::thread([this] { feed(); });
        }
        ~Tone() { stop(); }
        Tone(const Tone&) = delete;
        Tone& operator=(const Tone&) = delete;

        pid_t pid() const { return child_.pid; }

        void stop() {
            if (child_.pid < 0)
                return;
            ::kill(child_.pid, SIGTERM);
            waitForChild(child_.pid);
            child_.pid = -1;
            if (writer_.joinable())
                writer_.join();
            ::close(child_.input);
        }

    private:
        void feed() {
            std::vector<float> block(2 * 1'024);
            for (long n = 0;; ) {
                for (std::size_t i = 0; i < block.size(); i += 2, ++n) {
                    const auto v = static_cast<float>(amplitude_ * std::sin(2 * std::numbers::pi * hz_ *
                                                                            static_cast<double>(n) / rate_));
                    block[i] = block[i + 1] = v;
                }
                const char* bytes = reinterpret_cast<const char*>(block.data());
                std::size_t left = block.size() * sizeof(float);
                while (left > 0) {
                    const ssize_t written = ::write(child_.input, bytes, left);
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written <= 0)
                        return;
                    bytes += written;
                    left -= static_cast<std::size_t>(written);
                }
            }
        }

        double hz_;
        double amplitude_;
        int rate_;
        ChildProcess child_;
        std::thread writer_;
    };

    // Records a source (a sink's monitor: "<sink>.monitor") as 48 kHz mono
    // float through parec, window by window.
    class Recorder {
    public:
        Recorder(const PulseDaemon& daemon, const std::string& source) {
            child_ = spawnChild({"parec", "--raw", "--format=float32le", "--channels=1", "--rate=48000",
                                 "--latency-msec=20", "--device=" + source, "--server=" + daemon.server()},
                                daemon.clientEnvironment(), false, true);
        }
        ~Recorder() {
            // First the pipe: parec blocked writing into a full one would
            // never see the signal.
            if (child_.output >= 0)
                ::close(child_.output);
            if (child_.pid >= 0) {
                ::kill(child_.pid, SIGTERM);
                waitForChild(child_.pid);
            }
        }
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;

        // The next `window` of sound; none when the samples do not come in
        // time.
        std::optional<std::vector<float>> nextSamples(std::chrono::milliseconds window) {
            const auto frames = static_cast<std::size_t>(48 * window.count());
            std::vector<float> samples(frames);
            char* bytes = reinterpret_cast<char*>(samples.data());
            std::size_t left = frames * sizeof(float);
            const auto end = std::chrono::steady_clock::now() + window + std::chrono::seconds(3);
            while (left > 0) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                if (wait.count() <= 0)
                    return std::nullopt;
                pollfd watched{child_.output, POLLIN, 0};
                if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0)
                    continue;
                const ssize_t n = ::read(child_.output, bytes, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return std::nullopt;
                bytes += n;
                left -= static_cast<std::size_t>(n);
            }
            return samples;
        }

        // The level of the next `window` of sound as the peak of the sine of
        // the same power, in dBFS (a −9 dBFS sine reads −9); none when the
        // samples do not come in time. Digital silence reads −200.
        std::optional<double> nextLevel(std::chrono::milliseconds window = std::chrono::milliseconds(100)) {
            const auto samples = nextSamples(window);
            if (!samples)
                return std::nullopt;
            double power = 0;
            for (float s : *samples)
                power += static_cast<double>(s) * s;
            power /= static_cast<double>(samples->size());
            return power <= 0 ? -200.0 : 10 * std::log10(2 * power);
        }

        // Reads windows until one's level satisfies `wanted`, within `limit`:
        // the level that did, or none.
        std::optional<double> waitForLevel(const std::function<bool(double)>& wanted,
                                           std::chrono::steady_clock::duration limit) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (std::chrono::steady_clock::now() < end) {
                const auto level = nextLevel();
                if (!level)
                    return std::nullopt;
                if (wanted(*level))
                    return level;
            }
            return std::nullopt;
        }

    private:
        ChildProcess child_;
    };

private:
    std::filesystem::path socket() const { return folder_.path() / "run" / "native"; }

    void start() {
        using namespace std::chrono_literals;
        failure_.clear();
        std::string script = "load-module module-native-protocol-unix socket=" + socket().string() +
                             " auth-anonymous=1\nload-module module-stream-restore\nload-module module-device-restore\n"
                             // pacmd's socket, in the runtime folder.
                             "load-module module-cli-protocol-unix\n";
        for (const auto& sink : sinks_)
            script += "load-module module-null-sink sink_name=" + sink.name + " rate=" + std::to_string(sink.rate) +
                      " channels=" + std::to_string(sink.channels) + "\n";
        if (!default_.empty())
            script += "set-default-sink " + default_ + "\n";
        if (!defaultSource_.empty())
            script += "set-default-source " + defaultSource_ + "\n";
        folder_.write("default.pa", script);
        if (socket().string().size() >= 108) {
            failure_ = "the daemon's socket path is too long: " + socket().string();
            return;
        }
        std::vector<std::string> environment;
        for (auto& variable : currentEnvironment())
            if (!variable.starts_with("DISPLAY=") && !variable.starts_with("PULSE_") &&
                !variable.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !variable.starts_with("HOME=") &&
                !variable.starts_with("XDG_RUNTIME_DIR="))
                environment.push_back(std::move(variable));
        for (auto& variable : clientEnvironment())
            if (!variable.starts_with("PULSE_SERVER="))
                environment.push_back(std::move(variable));
        std::vector<std::string> argv = launcher_;
        argv.insert(argv.end(), {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--disallow-exit", "-F", (folder_.path() / "default.pa").string()});
        pid_ = spawnLogged(argv, environment, folder_.path() / "pulseaudio.log");
        if (pid_ < 0) {
            failure_ = "pulseaudio cannot be started (is it installed? scripts/deps installs it)";
            return;
        }
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "pulseaudio exited at start; its log: " + (folder_.path() / "pulseaudio.log").string();
                return;
            }
            if (pactl({"info"}) == 0)
                return;
            std::this_thread::sleep_for(50ms);
        }
        failure_ = "pulseaudio did not answer within 10 s";
    }

    void stop(int signal = SIGTERM) {
        if (pid_ < 0)
            return;
        ::kill(pid_, signal);
        // A paused daemon takes its signal only once it runs again.
        ::kill(pid_, SIGCONT);
        waitForChild(pid_);
        pid_ = -1;
    }

    TemporaryFolder folder_;
    std::vector<NullSink> sinks_;
    std::string default_;
    std::string defaultSource_;
    std::vector<std::string> launcher_;
    pid_t pid_ = -1;
    std::string failure_;
};

} // namespace orvanto
