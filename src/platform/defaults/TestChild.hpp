#pragma once

// For tests only: starts this test binary again as a child process with
// nothing but the given environment and reads back its standard output (and
// error, when asked). The child never reaches the tests: a test file answers
// ORVANTO_TEST_CHILD from a static initialiser, does its part and leaves
// with _exit.

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {

class TestChild {
public:
    struct Result {
        int status = -1; // the exit status, or -1 when it did not exit normally
        std::string output;
    };

    // The child's role: the value of ORVANTO_TEST_CHILD, or null in the parent.
    static const char* role() { return std::getenv("ORVANTO_TEST_CHILD"); }

    // With `withErrors`, standard error goes into the same pipe.
    explicit TestChild(const std::vector<std::string>& environment, bool withErrors = false) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        output_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (withErrors) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        std::string self = "/proc/self/exe";
        // Should a child ever fall through to the tests, it runs none.
        std::string noTests = "--gtest_filter=-*";
        char* argv[] = {self.data(), noTests.data(), nullptr};
        std::vector<std::string> variables = environment;
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }

    ~TestChild() { finish(); }
    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;

    // Reads the output to its end, then waits for the exit.
    Result finish() {
        if (output_ >= 0) {
            char buffer[4096];
            for (;;) {
                ssize_t n = ::read(output_, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                result_.output.append(buffer, static_cast<size_t>(n));
            }
            ::close(output_);
            output_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
        return result_;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    Result result_;
};

} // namespace orvanto
