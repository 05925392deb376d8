#pragma once

// A small HTTPS server on loopback for tests, with a certificate authority
// and certificates made on the spot by the openssl command line. Header-only,
// for the tests of every layer that fetches.

#include "support/TemporaryFolder.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvanto::test {

inline void runTool(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + arguments[0] + " " + arguments[1]);
}

// A loopback port no one listens on: bound, then let go.
inline std::string addressWithoutListener(const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

// A certificate authority and a server certificate it signed for 127.0.0.1.
struct TestPki {
    std::filesystem::path caCertificate;
    std::filesystem::path serverCertificate;
    std::filesystem::path serverKey;

    static TestPki make(const std::filesystem::path& folder, const std::string& name) {
        auto file = [&](const std::string& suffix) { return (folder / (name + suffix)).string(); };
        const std::vector<std::string> ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto request = [&](std::vector<std::string> head, std::vector<std::string> tail) {
            head.insert(head.end(), ecKey.begin(), ecKey.end());
            head.insert(head.end(), tail.begin(), tail.end());
            runTool(std::move(head));
        };
        request({"openssl", "req", "-x509"},
                {"-keyout", file("-ca.key"), "-out", file("-ca.pem"), "-subj", "/CN=" + name + " test CA", "-days", "2",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
        request({"openssl", "req"}, {"-keyout", file("-server.key"), "-out", file("-server.csr"), "-subj", "/CN=127.0.0.1"});
        std::ofstream(file("-ext.cnf")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        runTool({"openssl", "x509", "-req", "-in", file("-server.csr"), "-CA", file("-ca.pem"), "-CAkey", file("-ca.key"),
                 "-CAcreateserial", "-out", file("-server.pem"), "-days", "2", "-extfile", file("-ext.cnf")});
        return {file("-ca.pem"), file("-server.pem"), file("-server.key")};
    }
};

// Serves fixed bodies by path over TLS on 127.0.0.1, one connection at a
// time. A silent server accepts connections and never answers.
class TestHttpsServer {
public:
    TestHttpsServer(const TestPki& pki) {
        // A client that hangs up mid-answer (a cancelled check) ends that
        // write, not the test process, as in the application.
        std::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate_file(context_, pki.serverCertificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, pki.serverKey.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("server certificate not loaded");
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listen failed");
        port_ = ntohs(address.sin_port);
        if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { run(); });
    }

    ~TestHttpsServer() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : held_) close(fd);
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
        SSL_CTX_free(context_);
    }

    void serve(const std::string& path, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
        statuses_[path] = status;
    }
    // Every answer waits this long after its request was read.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }

    // A request as it arrived: its first line's method and path, its header
    // lines as sent, and its body (as long as its Content-Length says).
    struct Seen {
        std::string method;
        std::string path;
        std::vector<std::string> headers;
        std::string body;
    };
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void setSilent(bool silent) { silent_ = silent; }
    int connections() const { return connections_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            if (silent_) {
                held_.push_back(fd);
                continue;
            }
            timeval limit{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            answer(fd);
            close(fd);
        }
    }

    void answer(int fd) {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            Seen arrived = parsed(request);
            while (arrived.body.size() < expectedLength(arrived)) {
                int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0) break;
                arrived.body.append(buffer, static_cast<size_t>(got));
            }
            std::string path = arrived.path;
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(arrived);
                auto it = bodies_.find(path);
                reply = it == bodies_.end()
                            ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                            : "HTTP/1.1 " + std::to_string(statuses_[path]) + " Answer\r\nContent-Length: " +
                                  std::to_string(it->second.size()) + "\r\nConnection: close\r\n\r\n" + it->second;
            }
            if (delay_.load() > std::chrono::milliseconds::zero()) {
                // Stops waiting when the server goes away.
                pollfd stop{stop_[0], POLLIN, 0};
                poll(&stop, 1, static_cast<int>(delay_.load().count()));
            }
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
    }

    static Seen parsed(const std::string& request) {
        Seen seen;
        const auto end = request.find("\r\n\r\n");
        std::istringstream head(request.substr(0, end));
        std::string line;
        std::getline(head, line);
        std::istringstream first(line);
        first >> seen.method >> seen.path;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            seen.headers.push_back(line);
        }
        if (end != std::string::npos) seen.body = request.substr(end + 4);
        return seen;
    }

    static std::size_t expectedLength(const Seen& seen) {
        for (const auto& header : seen.headers) {
            const std::string name = "content-length:";
            if (header.size() > name.size() &&
                std::equal(name.begin(), name.end(), header.begin(),
                           [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
                return std::stoul(header.substr(name.size()));
        }
        return 0;
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds::zero()};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> statuses_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

} // namespace orvanto::test
