#pragma once

// A socket that reads the IPv4 packets of one interface of this thread's
// network below the sockets (AF_PACKET), as a network capture does.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace orvanto {

// Its descriptor, or -1 when the interface or the capability is missing.
inline int presaPacchetti(const std::string& interfaccia) {
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) return -1;
    sockaddr_ll dove{};
    dove.sll_family = AF_PACKET;
    dove.sll_protocol = htons(ETH_P_IP);
    dove.sll_ifindex = static_cast<int>(::if_nametoindex(interfaccia.c_str()));
    if (dove.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&dove), sizeof dove) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace orvanto
