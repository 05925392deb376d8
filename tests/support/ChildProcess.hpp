#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {

// One descriptor of a child: `target` in the child is `source` here.
struct ChildDescriptor {
    int target;
    int source;
};

// Our environment, to start a child with (and add to).
inline std::vector<std::string> currentEnvironment() {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    return variables;
}

// Starts argv[0], looked up in PATH, with `environment` and `descriptors`
// (the only ones it gets besides those we leave open on exec), in a process
// group of its own when asked: its pid, or -1 with errno when it cannot start.
//
// The child is killed when the thread that starts it ends, so that a test
// killed before its clean-up (a time limit, a crash, SIGKILL) leaves none of
// the processes it started. Google Test runs tests, fixtures and environments
// on the main thread, which ends with the process; a child started from a
// shorter thread ends with that thread.
inline pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::vector<ChildDescriptor>& descriptors = {},
                          bool ownProcessGroup = false) {
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child says on this pipe why it could not start; its end closes on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    // Every source is first copied above every target, so that no copy
    // overwrites a source still to be copied.
    int above = report[1];
    for (const auto& d : descriptors)
        above = std::max({above, d.target, d.source});
    ++above;
    std::vector<int> moved(descriptors.size());
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here: another thread may have
        // held a lock when we forked.
        auto fail = [&](int out) {
            const int error = errno;
            (void)!::write(out, &error, sizeof error);
            ::_exit(127);
        };
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // We may have ended before the line above.
        if (::getppid() != parent)
            ::_exit(127);
        const int out = ::fcntl(report[1], F_DUPFD_CLOEXEC, above);
        if (out < 0)
            fail(report[1]);
        if (ownProcessGroup && ::setpgid(0, 0) != 0)
            fail(out);
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if ((moved[i] = ::fcntl(descriptors[i].source, F_DUPFD_CLOEXEC, above)) < 0)
                fail(out);
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if (::dup2(moved[i], descriptors[i].target) < 0)
                fail(out);
        ::execvpe(args[0], args.data(), envp.data());
        fail(out);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return -1;
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == 0)
        return pid;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = n == static_cast<ssize_t>(sizeof error) ? error : ECHILD;
    return -1;
}

// Starts argv with its standard output and error appended to `log` (made
// when missing) and its standard input empty, plus `descriptors`.
inline pid_t spawnLogged(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::filesystem::path& log, std::vector<ChildDescriptor> descriptors = {}) {
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = -1;
    if (output >= 0 && input >= 0) {
        descriptors.insert(descriptors.begin(),
                           {{STDIN_FILENO, input}, {STDOUT_FILENO, output}, {STDERR_FILENO, output}});
        pid = spawnProcess(argv, environment, descriptors);
    }
    for (int fd : {output, input})
        if (fd >= 0)
            ::close(fd);
    return pid;
}

// A started child process and our ends of the pipes asked for.
struct ChildProcess {
    pid_t pid = -1;
    int input = -1;  // the child's standard input, when asked for
    int output = -1; // its standard output and error, when asked for
};

// Starts argv[0], looked up in PATH, with our environment and
// `extraEnvironment` over it, as spawnProcess does; pid is -1 when it cannot
// start.
inline ChildProcess spawnChild(std::vector<std::string> argv, std::vector<std::string> extraEnvironment = {},
                               bool withInput = false, bool withOutput = false) {
    ChildProcess spawned;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    std::vector<ChildDescriptor> descriptors;
    if (withInput && ::pipe2(in, O_CLOEXEC) == 0) {
        descriptors.push_back({STDIN_FILENO, in[0]});
        spawned.input = in[1];
    }
    if (withOutput && ::pipe2(out, O_CLOEXEC) == 0) {
        descriptors.push_back({STDOUT_FILENO, out[1]});
        descriptors.push_back({STDERR_FILENO, out[1]});
        spawned.output = out[0];
    }
    // Each variable once: a shell takes the last of two, the C library the first.
    std::vector<std::string> variables = std::move(extraEnvironment);
    for (auto& v : currentEnvironment()) {
        const auto name = v.substr(0, v.find('=') + 1);
        const auto overrides = [&](const std::string& e) { return e.starts_with(name); };
        if (std::none_of(variables.begin(), variables.end(), overrides))
            variables.push_back(std::move(v));
    }
    spawned.pid = spawnProcess(argv, variables, descriptors);
    for (int fd : {in[0], out[1]})
        if (fd >= 0)
            ::close(fd);
    return spawned;
}

// The next line that `fd` gives within `limit`, without its end; none when
// no whole line came. Read a byte at a time, so that nothing after it is taken.
inline std::optional<std::string> readLineWithin(int fd, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// The rest of the next line from `fd` that begins with `start`, within
// `limit`; every line read on the way, that one too, is appended to `read`.
inline std::optional<std::string> lineStartingWith(int fd, const std::string& start,
                                                   std::chrono::steady_clock::duration limit, std::string& read) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (const auto line = readLineWithin(fd, end - std::chrono::steady_clock::now())) {
        read += *line + "\n";
        if (line->starts_with(start))
            return line->substr(start.size());
    }
    return std::nullopt;
}

// Everything left to read on `fd`, which is closed afterwards.
inline std::string readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The child's exit status, or -1 when a signal ended it.
inline int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs argv to its end: its exit status, or -1 when it cannot start. Its
// standard output and error are returned in `output` when given, else they
// go where ours go.
inline int runChild(std::vector<std::string> argv, std::string* output = nullptr) {
    ChildProcess spawned = spawnChild(std::move(argv), {}, false, output != nullptr);
    if (output && spawned.output >= 0)
        *output += readToEnd(spawned.output);
    return spawned.pid < 0 ? -1 : waitForChild(spawned.pid);
}

// The path of this test executable, for starting it again.
inline std::string ownExecutable() {
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

} // namespace orvanto
