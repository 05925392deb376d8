#pragma once

#include "platform/dispatch/Clock.hpp"
#include "receiver/pipeline/LossWindow.hpp"
#include "receiver/pipeline/ReceiverMachine.hpp"
#include "receiver/pipeline/UDPReceiverError.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <sys/socket.h>

namespace orvanto {

class WorkQueue;

// The receiver's door to the network: the UDP socket the sender's stream
// arrives on (port 5000 in the application), read on the serial queue
// "orvanto.recv" up to 256 datagrams an event, each cut at 16384 bytes.
//
// The first video, cursor or heartbeat datagram locks the receiver to its
// sender's IPv4 address and port; other sources, the same address from
// another port among them, are then dropped before anything counts them,
// and acknowledgements go only to the locked sender, from the address it
// called. A new source takes over once the locked one has been silent 1.5 s
// (a sender fails over to its next address after 3 s, a reopened socket
// comes from a new port). stop() and releaseSender() end the lock.
// In a paired session the lock is the session's peer address from the
// first datagram on: no other address ever takes over.
//
// The port is the receiver's alone once bound, beside the Wi-Fi sink's, and
// datagrams that arrive over a Wi-Fi interface while Wi-Fi is not allowed
// (or Lockdown is on), or over an interface it cannot tell, are dropped:
// see PortaCondivisa.
//
// Held in a shared_ptr, as its owners share it. start() and stop() run on
// the main queue; sendToSender() and lossPercent() on the main queue or the
// receive queue; the readers of counters and times from any thread.
class UDPReceiver {
public:
    // The datagram's bytes, valid during the call.
    using PacketHandler = std::function<void(std::span<const std::uint8_t> datagram)>;
    using FrameLossInfo = orvanto::FrameLossInfo;
    // setsockopt as the system does it; a seam for refusals.
    using SetOption = std::function<int(int fd, int level, int name, const void* value, socklen_t length)>;

    // What the receiver works with; every field has the machine's own default.
    struct Ambiente {
        Clock* clock = nullptr;           // steady time
        WorkQueue* mainQueue = nullptr;   // MainQueue::shared()
        ReceiverMachine machine;
        SetOption setOption;              // ::setsockopt
    };

    static constexpr std::size_t recvBufferSize = 16384;
    static constexpr int maxDatagramsPerEvent = 256;

    static std::shared_ptr<UDPReceiver> create();
    static std::shared_ptr<UDPReceiver> create(Ambiente ambiente);
    ~UDPReceiver();
    UDPReceiver(const UDPReceiver&) = delete;
    UDPReceiver& operator=(const UDPReceiver&) = delete;

    // Opens the socket on the IPv4 address text and port and starts reading;
    // the handler is kept even when this throws UDPReceiverError (leaving no
    // socket). A second start before stop() is a std::logic_error.
    void start(const std::string& address, std::uint16_t port, PacketHandler handler);
    // Stops reading and closes the socket; ends the sender lock. The loss
    // window, totals and times stay.
    void stop();
    // One datagram to the locked sender; nothing without one or a socket.
    void sendToSender(std::span<const std::uint8_t> bytes);
    // Ends the sender lock: the next valid source locks anew.
    void releaseSender();
    // The session's peer address (dotted IPv4): while set, datagrams from
    // any other address are dropped, the first one and after any silence
    // included; that address from a new port still takes over as above.
    // None: the lock as above. Kept across stop() and start().
    void impostaSorgenteDiSessione(std::optional<std::string> ip);

    float lossPercent();
    bool isRunning() const;
    // The latest datagram of the locked sender; none until one arrived.
    std::optional<Clock::TimePoint> lastReceivedAt() const;
    // The locked sender, "a.b.c.d:port"; none without a lock.
    std::optional<std::string> sender() const;
    std::uint16_t port() const;

    std::int64_t totalReceived() const;
    std::int64_t totalBytes() const;
    // Datagrams from other sources than the locked one, since creation.
    std::uint64_t foreignDropped() const;
    // Datagrams that came over a Wi-Fi link Wi-Fi was closed to, or over an
    // interface that could not be told while it was closed.
    std::uint64_t wifiDropped() const;

private:
    struct Impl;
    explicit UDPReceiver(Ambiente ambiente);

    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto
