#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace orvanto {

// A loopback socket that reads everything sent to it, so that the receiving
// side never holds the senders back.
class Pozzo {
public:
    Pozzo() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const int size = 16 * 1024 * 1024;
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        indirizzo_ = address;
        lettore_ = std::thread([this] {
            std::vector<std::uint8_t> buffer(65536);
            pollfd entry{fd_, POLLIN, 0};
            while (!fine_) {
                if (::poll(&entry, 1, 50) <= 0) continue;
                std::int64_t letti = 0;
                while (::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) ++letti;
                ricevuti_ += letti;
            }
        });
    }
    ~Pozzo() {
        fine_ = true;
        lettore_.join();
        ::close(fd_);
    }
    const sockaddr_in& indirizzo() const { return indirizzo_; }
    std::uint16_t porta() const { return ntohs(indirizzo_.sin_port); }
    // Datagrams read so far: fewer than were sent means the kernel dropped
    // some because this sink fell behind.
    std::int64_t ricevuti() const { return ricevuti_.load(); }
    // Waits up to a second for `quanti` datagrams in all; the count then.
    std::int64_t attendi(std::int64_t quanti) const {
        const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (ricevuti_.load() < quanti && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ricevuti_.load();
    }

private:
    int fd_;
    sockaddr_in indirizzo_{};
    std::atomic<bool> fine_{false};
    std::atomic<std::int64_t> ricevuti_{0};
    std::thread lettore_;
};

} // namespace orvanto
