#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/GuardedCallback.hpp"
#include "sender/pipeline/UDPSenderError.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sockaddr_in;

namespace orvanto {

class DispatchQueue;
class InterfaceInfo;
class WorkQueue;

// The sending end of the extended-screen stream: one non-blocking UDP socket
// with three lanes in front of it (heartbeats, then cursor datagrams, then
// video), drained on the serial queue "orvanto.send.io" in turns of at most
// 64 datagrams, a frame's datagrams going to the kernel in batches of one
// sendmmsg. The video lane keeps at most three frames, dropping whole
// frames and asking for a keyframe when none is left; keyframe turns are
// spread out by a short pause; a full socket buffer is waited out with a
// doubling back-off. The same socket reads the receiver's acknowledgements
// and keyframe requests, taken only from the receiver being called.
//
// Owned through a shared_ptr by its owner, and let go on the owner's thread:
// the send queue's work (drains, timers, retries, the reader) holds only the
// sender's state, never the sender, and the destructor waits for that queue,
// so nothing of the sender uses the Ambiente's clock or main queue once it
// has gone. Each open starts a new generation so that work armed by an
// earlier open ends without acting. Queueing calls may come from any thread
// and never wait for the network; open and stop wait for the send queue and
// must not be called from it.
class UDPSender {
public:
    using Datagram = std::vector<std::uint8_t>;
    // What one send of several datagrams did: how many went out whole, from
    // the first, and the error number of the one after them; 0 when the
    // kernel stopped without one, and the rest are simply sent again.
    struct EsitoInvio {
        std::size_t inviati = 0;
        int errore = 0;
    };
    // Sends datagrams in order without blocking, up to the first that does
    // not go out whole; a short send is EIO.
    using Invio =
        std::function<EsitoInvio(int fd, std::span<const Datagram> datagrammi, const sockaddr_in& destination)>;

    // What the sender works with; every field has the machine's own default.
    struct Ambiente {
        Clock* clock = nullptr;                     // steady time
        WorkQueue* mainQueue = nullptr;             // MainQueue::shared(), for onPrimaConferma
        Invio invio;                                // invioDiSistema
        const InterfaceInfo* interfacce = nullptr;  // InterfaceInfo::system()
    };

    static constexpr std::size_t maxFotogrammiArretrati = 3;
    static constexpr int budgetPerGiro = 64;
    static constexpr std::chrono::milliseconds attesaMinima{1};
    static constexpr std::chrono::milliseconds attesaMassima{8};

    // The kernel's send: up to budgetPerGiro datagrams in one sendmmsg, with
    // MSG_DONTWAIT and MSG_NOSIGNAL.
    static EsitoInvio invioDiSistema(int fd, std::span<const Datagram> datagrammi, const sockaddr_in& destination);

    static std::shared_ptr<UDPSender> create();
    static std::shared_ptr<UDPSender> create(Ambiente ambiente);
    ~UDPSender();
    UDPSender(const UDPSender&) = delete;
    UDPSender& operator=(const UDPSender&) = delete;

    // Set by the owner before an open, and again at any later time (each
    // slot guards itself). onNeedKeyframe runs on the thread that noticed
    // the need (a producer or the send queue), onRouteUnreachable on the send
    // queue with the running count of routing errors, onPrimaConferma on the
    // main queue.
    GuardedCallback<void()> onPrimaConferma;
    GuardedCallback<void()> onNeedKeyframe;
    GuardedCallback<void(std::uint64_t)> onRouteUnreachable;

    // The IPv4 addresses the receiver announced: with the destination, the
    // only sources whose acknowledgements the next open takes (a receiver
    // with several interfaces answers from whichever one routing picks).
    // Each open uses them once; without a call, the destination alone.
    void impostaIndirizziAnnunciati(std::vector<std::string> indirizzi);

    // Opens a socket bound to `source` (and to its interface), aimed at
    // destination:port, replacing the socket of an earlier open. A source not
    // on this machine falls back to the any-address, unless the destination
    // is then reached over Wi-Fi while Wi-Fi is not allowed. The send buffer
    // is 4 MiB past the system's cap where the process may (SO_SNDBUFFORCE),
    // else the most the cap grants. Throws UDPSenderError, leaving the sender
    // as it was: nothing of the new socket stays behind.
    void open(const std::string& source, const std::string& destination, std::uint16_t port);

    void sendHeartbeat(Datagram datagram);
    void sendCursor(Datagram datagram);
    void enqueueVideoPacket(Datagram datagram, std::uint32_t frameID, bool isKeyframe);
    // Passed on to onNeedKeyframe at most once per 0.5 s.
    void requestKeyframe();
    // Closes the socket, empties the lanes and logs the connection's totals.
    // Safe when already closed.
    void stop();

    double lastPpsSnapshot() const;
    double lastKbpsSnapshot() const;
    // None until the first acknowledgement after the last open.
    std::optional<Clock::TimePoint> lastAckReceivedAt() const;
    std::int64_t totalAcksReceived() const;
    float lastReceiverLossPercent() const;
    // Datagrams refused because they came from outside the receiver's
    // addresses, since creation.
    std::uint64_t provenienzeRifiutate() const;

private:
    struct Impl;
    explicit UDPSender(Ambiente ambiente);

    std::shared_ptr<Impl> impl_;
    // Last, so that it goes first: its remaining work runs, and its thread
    // ends, before anything it works on.
    std::unique_ptr<DispatchQueue> ioQueue_;
};

} // namespace orvanto
