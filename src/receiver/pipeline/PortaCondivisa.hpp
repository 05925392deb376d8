#pragma once

#include "receiver/pipeline/ReceiverMachine.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct msghdr;
struct sockaddr_in;

namespace orvanto {

class WorkQueue;

// A UDP port of the receiver that a Wi-Fi sink shares: the socket bound to
// it on every address, and the sink's socket on the Wi-Fi address of the
// same port. Binds both so that nobody else can take the port or one of its
// addresses once it is ours, and judges each arrival against the Wi-Fi
// policy, failing closed: while Wi-Fi is closed a datagram whose arrival
// interface is not known to be another link is dropped.
//
// The owner's socket sets IP_PKTINFO, so that each datagram tells where it
// arrived. The policy is read at avvia(), every 10 s and at every Lockdown
// change, on the main queue; respinto() runs on the reading queue.
class PortaCondivisa {
public:
    struct Ambiente {
        WorkQueue* mainQueue = nullptr;  // MainQueue::shared()
        ReceiverMachine machine;
        // Where the refusals are reported, once each per start.
        std::function<void(const std::string&)> log;
    };

    // Where a datagram arrived, as IP_PKTINFO told it.
    struct Arrivo {
        unsigned interfaccia = 0;
        // The own address it was sent to, network order.
        std::uint32_t chiamato = 0;
    };

    // The owner's socket, on every address or one: a port held by anyone,
    // however it was bound, is refused (EADDRINUSE); afterwards only a
    // socket of this user can bind beside it. 0 or the errno.
    static int legaTitolare(int fd, const sockaddr_in& dove);
    // The sink's socket, on one address of a port the owner holds. 0 or the errno.
    static int legaAccanto(int fd, const sockaddr_in& dove);
    // None when the system did not tell: no IP_PKTINFO, or the control data cut.
    static std::optional<Arrivo> arrivo(const msghdr& messaggio);

    explicit PortaCondivisa(Ambiente ambiente);
    ~PortaCondivisa();
    PortaCondivisa(const PortaCondivisa&) = delete;
    PortaCondivisa& operator=(const PortaCondivisa&) = delete;

    // Reads the policy now and keeps following it; each start reports anew.
    void avvia();
    void ferma();

    // Whether a datagram that arrived so must be dropped.
    bool respinto(const std::optional<Arrivo>& arrivo);
    // Datagrams dropped since creation.
    std::uint64_t respinti() const;

    struct Stato;

private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
