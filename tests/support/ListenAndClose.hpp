#pragma once

// For tests only: a TCP listener on every address that takes connections and
// closes them at once, as a route race expects of a peer's listener.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace orvanto {

// The port, or 0 when none could be had. The listener lives as long as the process.
inline std::uint16_t listenAndClose() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    std::thread([fd] {
        for (;;) {
            const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0) ::close(peer);
        }
    }).detach();
    return ntohs(address.sin_port);
}

} // namespace orvanto
