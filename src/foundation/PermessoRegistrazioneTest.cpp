#include "foundation/PermessoRegistrazione.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {
namespace {

// An Xvfb of its own on the first free display, stopped at the end.
class Xvfb {
public:
    Xvfb() {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return;
        // -displayfd writes the display number to this descriptor once the
        // server accepts connections; dup2 clears close-on-exec for the child.
        constexpr int childFd = 9;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], childFd);
        std::string fd = std::to_string(childFd);
        // -noreset: a server that resets when its last client leaves refuses
        // connections for a moment, and every check here is such a client.
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), fd.data(),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                        const_cast<char*>("-noreset"), nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (pid_ > 0) display_ = readDisplay(pipe[0]);
        ::close(pipe[0]);
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }

    // ":<n>", or empty when no server could be started.
    const std::string& display() const { return display_; }

private:
    static std::string readDisplay(int fd) {
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd poll{fd, POLLIN, 0};
            if (::poll(&poll, 1, 200) <= 0) continue;
            char c;
            ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            if (c == '\n') return number.empty() ? std::string{} : ":" + number;
            number.push_back(c);
        }
        return {};
    }

    pid_t pid_ = -1;
    std::string display_;
};

class PermessoRegistrazioneTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("DISPLAY"); }
};

TEST_F(PermessoRegistrazioneTest, WithoutDisplayThereIsNothingToRecord) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(PermessoRegistrazione::verifica());
    EXPECT_FALSE(PermessoRegistrazione::richiedi());
}

TEST_F(PermessoRegistrazioneTest, ADisplayWithNoServerIsNotGranted) {
    setenv("DISPLAY", ":9731", 1);
    EXPECT_FALSE(PermessoRegistrazione::verifica());
    EXPECT_FALSE(PermessoRegistrazione::richiedi());
}

TEST_F(PermessoRegistrazioneTest, ARunningXServerIsGranted) {
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    setenv("DISPLAY", server.display().c_str(), 1);
    EXPECT_TRUE(PermessoRegistrazione::verifica());
    EXPECT_TRUE(PermessoRegistrazione::richiedi());
}

} // namespace
} // namespace orvanto
