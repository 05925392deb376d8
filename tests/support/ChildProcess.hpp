#pragma once

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {

// A started child process and our ends of the pipes asked for.
struct ChildProcess {
    pid_t pid = -1;
    int input = -1;  // the child's standard input, when asked for
    int output = -1; // its standard output and error, when asked for
};

// Starts argv[0], looked up in PATH, with our environment plus
// `extraEnvironment`; pid is -1 when it cannot start.
inline ChildProcess spawnChild(std::vector<std::string> argv, std::vector<std::string> extraEnvironment = {},
                               bool withInput = false, bool withOutput = false) {
    ChildProcess spawned;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput && ::pipe2(in, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        spawned.input = in[1];
    }
    if (withOutput && ::pipe2(out, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        spawned.output = out[0];
    }
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> variables = std::move(extraEnvironment);
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    if (::posix_spawnp(&spawned.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        spawned.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], out[1]})
        if (fd >= 0)
            ::close(fd);
    return spawned;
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
