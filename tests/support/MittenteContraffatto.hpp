#pragma once

// A host on one side's cable that plays the other side: it reads the UDP
// datagrams that reach a port over the cable (below the sockets, with the
// address and port each came from) and sends datagrams from any port of its
// side's address through a raw socket, as a host that spoofs a sender does.

#include "support/PresaNelLato.hpp"
#include "support/PresaPacchetti.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

// What arrives for UDP port `porta` on interface `interfaccia` of the
// network of process `inside`, gathered on a thread of its own from its
// making to its end.
class AscoltoCavo {
public:
    AscoltoCavo(pid_t inside, const std::string& interfaccia, std::uint16_t porta) : porta_(porta) {
        inNetworkOf(inside, [&] { fd_ = presaPacchetti(interfaccia); });
        if (fd_ >= 0) thread_ = std::thread([this] { ascolta(); });
    }
    ~AscoltoCavo() {
        fine_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    AscoltoCavo(const AscoltoCavo&) = delete;
    AscoltoCavo& operator=(const AscoltoCavo&) = delete;

    bool pronto() const { return fd_ >= 0; }

    std::vector<DatagrammaSulCavo> presi() const {
        std::lock_guard guard(mutex_);
        return presi_;
    }

private:
    void ascolta() {
        while (!fine_) {
            if (auto preso = prossimoDatagramma(fd_, porta_, 50)) {
                std::lock_guard guard(mutex_);
                presi_.push_back(std::move(*preso));
            }
        }
    }

    const std::uint16_t porta_;
    int fd_ = -1;
    std::atomic<bool> fine_{false};
    mutable std::mutex mutex_;
    std::vector<DatagrammaSulCavo> presi_;
    std::thread thread_;
};

// Datagrams from the address of the side of process `inside`, with a UDP
// header of our own: any source port, the socket that owns it untouched.
class InvioContraffatto {
public:
    explicit InvioContraffatto(pid_t inside) : fd_(socketInNetworkOf(inside, AF_INET, SOCK_RAW, IPPROTO_UDP)) {}
    ~InvioContraffatto() {
        if (fd_ >= 0) ::close(fd_);
    }
    InvioContraffatto(const InvioContraffatto&) = delete;
    InvioContraffatto& operator=(const InvioContraffatto&) = delete;

    bool pronto() const { return fd_ >= 0; }

    // `a` in dotted form; no checksum, which IPv4 allows.
    bool invia(std::uint16_t portaDa, const std::string& a, std::uint16_t portaA, std::span<const std::uint8_t> carico) {
        std::vector<std::uint8_t> datagramma(sizeof(udphdr) + carico.size());
        udphdr testa{};
        testa.source = htons(portaDa);
        testa.dest = htons(portaA);
        testa.len = htons(static_cast<std::uint16_t>(datagramma.size()));
        std::memcpy(datagramma.data(), &testa, sizeof testa);
        std::memcpy(datagramma.data() + sizeof testa, carico.data(), carico.size());
        sockaddr_in dove{};
        dove.sin_family = AF_INET;
        if (::inet_pton(AF_INET, a.c_str(), &dove.sin_addr) != 1) return false;
        return ::sendto(fd_, datagramma.data(), datagramma.size(), 0, reinterpret_cast<const sockaddr*>(&dove),
                        sizeof dove) == static_cast<ssize_t>(datagramma.size());
    }

private:
    int fd_ = -1;
};

} // namespace orvanto
