#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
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
            // Over loopback a sender's own thread wakes a sink that sleeps, a
            // cost that no sender pays towards a receiver on another machine:
            // while datagrams keep coming, the sink reads in batches without
            // sleeping (yielding to whatever else could run), and sleeps only
            // after a quiet stretch.
            constexpr unsigned lotto = 64;
            constexpr std::size_t posto = 65536;
            std::vector<std::uint8_t> buffer(lotto * posto);
            std::array<iovec, lotto> parti{};
            std::array<mmsghdr, lotto> messaggi{};
            for (unsigned i = 0; i < lotto; ++i) {
                parti[i] = {buffer.data() + i * posto, posto};
                messaggi[i].msg_hdr.msg_iov = &parti[i];
                messaggi[i].msg_hdr.msg_iovlen = 1;
            }
            auto ultimo = std::chrono::steady_clock::now();
            while (!fine_) {
                const int letti = ::recvmmsg(fd_, messaggi.data(), lotto, MSG_DONTWAIT, nullptr);
                const auto ora = std::chrono::steady_clock::now();
                if (letti > 0) {
                    ricevuti_ += letti;
                    ultimo = ora;
                } else if (ora - ultimo < std::chrono::milliseconds(20)) {
                    std::this_thread::yield();
                } else {
                    pollfd entry{fd_, POLLIN, 0};
                    if (::poll(&entry, 1, 50) > 0) ultimo = std::chrono::steady_clock::now();
                }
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
