#include "receiver/pipeline/UDPReceiver.hpp"

#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using prova::aspetta;
using prova::PeerUDP;

Bytes bytes(const PacketHeader::Wire& wire) { return Bytes(wire.begin(), wire.end()); }

Bytes video(std::uint32_t frameID, std::uint16_t index = 0, std::uint16_t total = 1, std::size_t payload = 4) {
    Bytes datagram(OrvantoConstants::headerSize + payload, 0xAB);
    PacketHeader(frameID, index, total, false, index + 1 == total, false)
        .write(std::span(datagram).first<OrvantoConstants::headerSize>());
    return datagram;
}

// Sockets only: queues and logs of the process may open their own
// descriptors lazily, at any moment of a test.
std::size_t openSockets() {
    std::size_t sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.native().starts_with("socket:")) ++sockets;
    }
    return sockets;
}

std::string dotted(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
}

class UDPReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { ImpostazioniProvvisorie::pulisci({"ORVANTO_LOCKDOWN", "ORVANTO_ALLOW_WIFI"}, {}); }

    std::shared_ptr<UDPReceiver> make(UDPReceiver::SetOption seam = {}) {
        return UDPReceiver::create({&clock, &main, machine, std::move(seam)});
    }

    void start(const std::shared_ptr<UDPReceiver>& r, const std::string& address = "127.0.0.1") {
        r->start(address, 0, [this](std::span<const std::uint8_t> datagram) {
            std::lock_guard guard(mutex);
            arrived.emplace_back(datagram.begin(), datagram.end());
        });
    }
    sockaddr_in to(const std::shared_ptr<UDPReceiver>& r, const std::string& ip = "127.0.0.1") const {
        return prova::indirizzo(ip, r->port());
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return arrived.size();
    }
    Bytes last() {
        std::lock_guard guard(mutex);
        return arrived.back();
    }
    // Everything sent before has been read once a marker datagram has arrived.
    void settle(const std::shared_ptr<UDPReceiver>& r, PeerUDP& from) {
        const std::size_t before = count();
        from.invia(bytes(PacketHeader::keepalive()), to(r));
        ASSERT_TRUE(aspetta([&] { return count() > before; }));
    }
    std::size_t linesWith(const std::string& text) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    bool repliedTo(PeerUDP& peer, std::chrono::milliseconds limit = 300ms) {
        auto got = peer.ricevi(limit);
        return got && got->bytes == bytes(PacketHeader::ack(false, 0));
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    ReceiverMachine machine;
    std::mutex mutex;
    std::vector<Bytes> arrived;
};

TEST_F(UDPReceiverTest, APortInUseIsRefusedWhateverTheOccupantSet) {
    struct Occupant {
        const char* name;
        int option;  // 0: none
    };
    for (const Occupant o : {Occupant{"occupant without options", 0}, Occupant{"occupant with SO_REUSEADDR", SO_REUSEADDR},
                             Occupant{"occupant of this user with SO_REUSEPORT", SO_REUSEPORT}}) {
        SCOPED_TRACE(o.name);
        const int occupant = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (o.option) ::setsockopt(occupant, SOL_SOCKET, o.option, &on, sizeof on);
        sockaddr_in address = prova::indirizzo("0.0.0.0", 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(occupant, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::getsockname(occupant, reinterpret_cast<sockaddr*>(&address), &length);
        const std::uint16_t port = ntohs(address.sin_port);

        auto receiver = make();
        const std::size_t before = openSockets();
        try {
            receiver->start("0.0.0.0", port, {});
            FAIL() << "started on a port in use";
        } catch (const UDPReceiverError& error) {
            EXPECT_EQ(error.caso(), UDPReceiverError::Case::bindFailed);
            EXPECT_EQ(error.errorNumber(), EADDRINUSE);
            EXPECT_EQ(error.port(), port);
            const std::string what = error.what();
            EXPECT_EQ(what, "Porta " + std::to_string(port) + " su 0.0.0.0 non disponibile (Address already in use). [KZ-3002]");
        }
        EXPECT_FALSE(receiver->isRunning());
        EXPECT_EQ(openSockets(), before);
        ::close(occupant);
    }
}

TEST_F(UDPReceiverTest, AddressesThatCannotBeBound) {
    struct Case {
        const char* address;
        int errorNumber;
    };
    const Case cases[] = {{"192.0.2.1", EADDRNOTAVAIL}, {"::1", EINVAL}, {"localhost", EINVAL},
                          {"", EINVAL},                {"127.0.0", EINVAL}, {"127.0.0.1 ", EINVAL}};
    for (const auto& c : cases) {
        auto receiver = make();
        try {
            receiver->start(c.address, 0, {});
            ADD_FAILURE() << c.address << " was bound";
        } catch (const UDPReceiverError& error) {
            EXPECT_EQ(error.caso(), UDPReceiverError::Case::bindFailed) << c.address;
            EXPECT_EQ(error.errorNumber(), c.errorNumber) << c.address;
            EXPECT_TRUE(std::string(error.what()).ends_with("). [KZ-3003]")) << error.what();
        }
    }
    auto receiver = make();
    EXPECT_THROW(receiver->start(std::string("127.0.0.1\0x", 11), 0, {}), UDPReceiverError);
}

TEST_F(UDPReceiverTest, EveryBufferSizeRefusedLeavesNoDescriptor) {
    std::vector<int> asked;
    auto receiver = make([&](int, int level, int name, const void* value, socklen_t) {
        if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_RCVBUFFORCE)) {
            asked.push_back(*static_cast<const int*>(value));
            errno = ENOBUFS;
            return -1;
        }
        return 0;
    });
    const std::size_t before = openSockets();
    try {
        start(receiver);
        FAIL() << "started without a receive buffer";
    } catch (const UDPReceiverError& error) {
        EXPECT_EQ(error.caso(), UDPReceiverError::Case::socketOptionFailed);
        EXPECT_EQ(error.subject(), "SO_RCVBUF");
        EXPECT_EQ(std::string(error.what()), "setsockopt(SO_RCVBUF) failed (errno=105, No buffer space available)");
    }
    EXPECT_EQ(openSockets(), before);
    EXPECT_FALSE(receiver->isRunning());
    // The forced size, then the ladder from 8 MiB down to 1 MiB.
    EXPECT_EQ(asked, (std::vector<int>{8 << 20, 8 << 20, 6 << 20, 4 << 20, 2 << 20, 1 << 20}));
}

TEST_F(UDPReceiverTest, TheGrantedBufferIsLoggedWithAHintWhenSmall) {
    // Without the forced size the system's cap decides.
    auto receiver = make([](int fd, int level, int name, const void* value, socklen_t length) {
        if (level == SOL_SOCKET && name == SO_RCVBUFFORCE) {
            errno = EPERM;
            return -1;
        }
        return ::setsockopt(fd, level, name, value, length);
    });
    start(receiver);
    long cap = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> cap;
    const long granted = 2 * std::min<long>(cap, 8 << 20);
    EXPECT_EQ(linesWith("SO_RCVBUF requested=8388608, actual=" + std::to_string(granted) + " (" +
                        std::to_string(granted / 1024) + " KB)"),
              1u);
    EXPECT_EQ(linesWith("net.core.rmem_max"), granted < (4 << 20) ? 1u : 0u);
    EXPECT_EQ(linesWith("✅ Socket UDP in ascolto · 127.0.0.1:" + std::to_string(receiver->port()) +
                        " · SO_RCVBUF=" + std::to_string(granted / 1024) + " KB"),
              1u);
}

TEST_F(UDPReceiverTest, ASmallBufferBringsTheHint) {
    auto receiver = make([](int fd, int level, int name, const void* value, socklen_t length) {
        if (level == SOL_SOCKET && (name == SO_RCVBUFFORCE || (name == SO_RCVBUF && *static_cast<const int*>(value) > (1 << 20)))) {
            errno = EPERM;
            return -1;
        }
        return ::setsockopt(fd, level, name, value, length);
    });
    start(receiver);
    EXPECT_EQ(linesWith("SO_RCVBUF requested=1048576, actual="), 1u);
    EXPECT_EQ(linesWith("buffer di ricezione: i keyframe possono perdere pacchetti. Alza il limite net.core.rmem_max "
                        "(sysctl -w net.core.rmem_max=8388608)"),
              1u);
}

TEST_F(UDPReceiverTest, ASecondStartIsRefused) {
    auto receiver = make();
    start(receiver);
    EXPECT_THROW(start(receiver), std::logic_error);
    EXPECT_TRUE(receiver->isRunning());
    receiver->stop();
    start(receiver);
    EXPECT_TRUE(receiver->isRunning());
}

TEST_F(UDPReceiverTest, ALongDatagramArrivesCut) {
    auto receiver = make();
    start(receiver);
    PeerUDP peer;
    Bytes long20000 = video(1, 0, 1, 20000 - OrvantoConstants::headerSize);
    for (std::size_t i = 0; i < long20000.size(); ++i) long20000[i] = i < 12 ? long20000[i] : static_cast<std::uint8_t>(i);
    peer.invia(long20000, to(receiver));
    ASSERT_TRUE(aspetta([&] { return count() == 1; }));
    EXPECT_EQ(last(), Bytes(long20000.begin(), long20000.begin() + 16384));
    EXPECT_EQ(receiver->totalBytes(), 16384);
}

TEST_F(UDPReceiverTest, ADatagramWithoutTheMagicIsCountedAndPassedOnButLocksNothing) {
    auto receiver = make();
    start(receiver);
    PeerUDP peer;
    Bytes stray = video(5);
    stray[0] = 'X';
    peer.invia(stray, to(receiver));
    ASSERT_TRUE(aspetta([&] { return count() == 1; }));
    EXPECT_EQ(last(), stray);
    EXPECT_EQ(receiver->totalReceived(), 1);
    EXPECT_FALSE(receiver->sender());
    EXPECT_FALSE(receiver->lastReceivedAt());
    // A reply leaves within the call: loopback would hold it by now.
    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    EXPECT_FALSE(peer.ricevi(0ms));
    // No loss window entry: a single later frame is no loss either.
    peer.invia(video(9), to(receiver));
    ASSERT_TRUE(aspetta([&] { return count() == 2; }));
    clock.advance(500ms);
    EXPECT_FLOAT_EQ(receiver->lossPercent(), 0.0f);
}

TEST_F(UDPReceiverTest, AHeartbeatLocksTheSenderAndAcknowledgementsFlow) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender;
    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    EXPECT_FALSE(sender.ricevi(0ms)) << "no sender known yet";
    clock.advance(3s);
    settle(receiver, sender);
    EXPECT_EQ(receiver->lastReceivedAt(), clock.now());
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(sender.porta()));
    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    EXPECT_TRUE(repliedTo(sender, 2000ms));
}

TEST_F(UDPReceiverTest, OtherSourcesAreDroppedWhileTheSenderSpeaks) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender("127.0.0.1");
    PeerUDP other("127.0.0.2");
    settle(receiver, sender);
    const auto locked = clock.now();

    for (std::uint32_t id = 1; id <= 3; ++id) other.invia(video(id), to(receiver));
    other.invia(bytes(PacketHeader::ack(true, 0)), to(receiver));
    clock.advance(1400ms);
    other.invia(bytes(PacketHeader::keepalive()), to(receiver));
    settle(receiver, sender);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(receiver->totalReceived(), 2);
    EXPECT_EQ(receiver->foreignDropped(), 5u);
    EXPECT_EQ(linesWith("⚠️ Datagrammi da 127.0.0.2:" + std::to_string(other.porta()) +
                        " scartati: il Receiver riceve già da 127.0.0.1:" + std::to_string(sender.porta())),
              1u);
    EXPECT_GT(receiver->lastReceivedAt(), locked);

    // The sender's address from another port is another source too.
    PeerUDP sameAddress("127.0.0.1");
    sameAddress.invia(video(4), to(receiver));
    sameAddress.invia(bytes(PacketHeader::keepalive()), to(receiver));
    EXPECT_TRUE(aspetta([&] { return receiver->foreignDropped() == 7u; }));
    settle(receiver, sender);
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(sender.porta()));

    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    EXPECT_TRUE(repliedTo(sender, 2000ms));
    // Everything sent so far has been answered: a marker after it shows
    // that the others heard nothing.
    receiver->sendToSender(bytes(PacketHeader::ack(true, 0)));
    ASSERT_TRUE(sender.ricevi(2000ms));
    EXPECT_FALSE(other.ricevi(0ms));
    EXPECT_FALSE(sameAddress.ricevi(0ms));
}

TEST_F(UDPReceiverTest, ANewSourceTakesOverASilentSender) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender("127.0.0.1");
    PeerUDP next("127.0.0.2");
    settle(receiver, sender);
    clock.advance(1499ms);
    next.invia(bytes(PacketHeader::keepalive()), to(receiver));
    settle(receiver, sender);
    EXPECT_EQ(receiver->foreignDropped(), 1u);

    clock.advance(1500ms);
    // An acknowledgement-shaped datagram takes nothing over.
    next.invia(bytes(PacketHeader::ack(false, 0)), to(receiver));
    EXPECT_TRUE(aspetta([&] { return receiver->foreignDropped() == 2u; }));
    settle(receiver, next);
    EXPECT_EQ(receiver->sender(), "127.0.0.2:" + std::to_string(next.porta()));
    EXPECT_EQ(linesWith("🔀 127.0.0.2:" + std::to_string(next.porta()) + " prende il posto di 127.0.0.1:" +
                        std::to_string(sender.porta()) + ", in silenzio da 1.5 s"),
              1u);
    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    EXPECT_TRUE(repliedTo(next, 2000ms));
    EXPECT_FALSE(sender.ricevi(0ms)) << "the reply left within the call";
    // The old one is now the stranger.
    sender.invia(video(1), to(receiver));
    EXPECT_TRUE(aspetta([&] { return receiver->foreignDropped() == 3u; }));
}

TEST_F(UDPReceiverTest, AReceiverWithTheSessionsSourceDropsAnotherAddressAlsoAfterSilence) {
    auto receiver = make();
    receiver->impostaSorgenteDiSessione("127.0.0.1");
    start(receiver);
    PeerUDP peer("127.0.0.1");
    PeerUDP stranger("127.0.0.2");

    // The first datagram is no exception, nor one that locks nothing.
    stranger.invia(bytes(PacketHeader::keepalive()), to(receiver));
    stranger.invia(bytes(PacketHeader::ack(true, 0)), to(receiver));
    EXPECT_TRUE(aspetta([&] { return receiver->foreignDropped() == 2u; }));
    EXPECT_FALSE(receiver->sender());
    settle(receiver, peer);
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(peer.porta()));
    EXPECT_EQ(linesWith("⚠️ Datagrammi da 127.0.0.2:" + std::to_string(stranger.porta()) +
                        " scartati: il Receiver riceve solo dal Mac della sessione, 127.0.0.1"),
              1u);

    // The peer silent far past the takeover time: still only the peer.
    clock.advance(10s);
    stranger.invia(video(1), to(receiver));
    stranger.invia(bytes(PacketHeader::keepalive()), to(receiver));
    EXPECT_TRUE(aspetta([&] { return receiver->foreignDropped() == 4u; }));
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(peer.porta()));
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(linesWith("prende il posto"), 0u);
    receiver->sendToSender(bytes(PacketHeader::ack(true, 0)));
    ASSERT_TRUE(peer.ricevi(2000ms));
    EXPECT_FALSE(stranger.ricevi(0ms)) << "the reply left within the call";

    // A release after the sender timed out keeps the session's address.
    receiver->releaseSender();
    stranger.invia(bytes(PacketHeader::keepalive()), to(receiver));
    EXPECT_TRUE(aspetta([&] { return receiver->foreignDropped() == 5u; }));
    EXPECT_FALSE(receiver->sender());

    // The peer's restarted sender, from a new port, takes its own place.
    PeerUDP restarted("127.0.0.1");
    settle(receiver, restarted);
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(restarted.porta()));

    // Unpaired again: the first valid source's rules.
    receiver->impostaSorgenteDiSessione(std::nullopt);
    settle(receiver, stranger);
    EXPECT_EQ(receiver->sender(), "127.0.0.2:" + std::to_string(stranger.porta()));
}

TEST_F(UDPReceiverTest, AcknowledgementsNeverLockAndReleaseEndsTheLock) {
    auto receiver = make();
    start(receiver);
    PeerUDP first("127.0.0.1");
    PeerUDP second("127.0.0.2");
    first.invia(bytes(PacketHeader::ack(true, 50)), to(receiver));
    ASSERT_TRUE(aspetta([&] { return count() == 1; }));
    EXPECT_FALSE(receiver->sender());
    settle(receiver, second);
    EXPECT_EQ(receiver->sender(), "127.0.0.2:" + std::to_string(second.porta()));

    receiver->releaseSender();
    EXPECT_FALSE(receiver->sender());
    settle(receiver, first);
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(first.porta()));
    EXPECT_EQ(receiver->foreignDropped(), 0u);
}

TEST_F(UDPReceiverTest, RepliesLeaveFromTheAddressTheSenderCalled) {
    auto receiver = make();
    start(receiver, "0.0.0.0");
    PeerUDP sender("127.0.0.1");
    const std::size_t before = count();
    sender.invia(bytes(PacketHeader::keepalive()), to(receiver, "127.0.0.3"));
    ASSERT_TRUE(aspetta([&] { return count() > before; }));
    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    const auto reply = sender.ricevi(2000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(dotted(reply->from), "127.0.0.3");
    EXPECT_EQ(ntohs(reply->from.sin_port), receiver->port());
}

TEST_F(UDPReceiverTest, StopClosesAndEndsTheSession) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender("127.0.0.1");
    settle(receiver, sender);
    const auto at = receiver->lastReceivedAt();
    receiver->stop();
    EXPECT_FALSE(receiver->isRunning());
    receiver->sendToSender(bytes(PacketHeader::ack(false, 0)));
    EXPECT_FALSE(sender.ricevi(0ms));
    EXPECT_EQ(linesWith("Chiusura socket richiesta (totale ricevuti=1 packets, 0 KB)"), 1u);
    EXPECT_EQ(linesWith("Socket chiuso (totale ricevuti=1 packets)"), 1u);
    EXPECT_EQ(receiver->lastReceivedAt(), at);
    EXPECT_FALSE(receiver->sender());
    receiver->stop();
    EXPECT_EQ(linesWith("Chiusura socket"), 1u);

    start(receiver);
    PeerUDP other("127.0.0.2");
    settle(receiver, other);
    EXPECT_EQ(receiver->sender(), "127.0.0.2:" + std::to_string(other.porta()));
}

TEST_F(UDPReceiverTest, VideoDatagramsFeedTheLossWindow) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender;
    for (std::uint32_t id : {10u, 11u, 13u}) sender.invia(video(id), to(receiver));
    ASSERT_TRUE(aspetta([&] { return count() == 3; }));
    clock.advance(500ms);
    EXPECT_FLOAT_EQ(receiver->lossPercent(), 25.0f);
    clock.advance(1001ms);
    EXPECT_FLOAT_EQ(receiver->lossPercent(), 0.0f);
}

TEST_F(UDPReceiverTest, StatisticsOnceASecondWhileTrafficArrives) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender;
    settle(receiver, sender);
    clock.advance(999ms);
    settle(receiver, sender);
    EXPECT_EQ(linesWith("📥"), 0u);
    clock.advance(1ms);
    settle(receiver, sender);
    EXPECT_EQ(linesWith("📥 3 pkt/s · 0 kbps · totale=3 packets, 0 KB"), 1u);

    // The same rate again is nothing new; a rate that moved is.
    for (int second = 0; second < 3; ++second) {
        settle(receiver, sender);
        settle(receiver, sender);
        clock.advance(1s);
        settle(receiver, sender);
    }
    EXPECT_EQ(linesWith("📥"), 1u);
    for (int i = 0; i < 5; ++i) settle(receiver, sender);
    clock.advance(1s);
    settle(receiver, sender);
    EXPECT_EQ(linesWith("📥 6 pkt/s · 1 kbps · totale=18 packets, 0 KB"), 1u);
    // Each start says it anew.
    receiver->stop();
    start(receiver);
    settle(receiver, sender);
    clock.advance(1s);
    settle(receiver, sender);
    EXPECT_EQ(linesWith("📥"), 3u);
}

// Loopback stands for a Wi-Fi link here.
class UDPReceiverWiFiTest : public UDPReceiverTest {
protected:
    void SetUp() override {
        UDPReceiverTest::SetUp();
        fixture.link(InterfaceFixture::Link{"lo", 1, true, "", true, std::nullopt});
        fixture.address("lo", "127.0.0.1");
        info.emplace(fixture.info());
        machine.interfaces = &*info;
        machine.preferences = [this] { return NetworkPreferences{true, true, wifi.load()}; };
        machine.lockdown = [this] { return lockdown.load(); };
    }

    // A heartbeat and a video datagram, both refused: nothing reaches the
    // handler, counts or locks.
    void bothRefused(const std::shared_ptr<UDPReceiver>& receiver, PeerUDP& sender) {
        sender.invia(bytes(PacketHeader::keepalive()), to(receiver));
        sender.invia(video(1), to(receiver));
        ASSERT_TRUE(aspetta([&] { return receiver->wifiDropped() == 2u; }));
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(receiver->totalReceived(), 0);
        EXPECT_FALSE(receiver->sender()) << "a refused datagram locks nothing";
    }

    // Wi-Fi allowed, as the receiver reads it at a Lockdown change.
    void allowWiFi() {
        wifi = true;
        NotificationCenter::defaultCenter().post(Lockdown::cambiata);
        main.drain();
    }

    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    std::atomic<bool> wifi{false};
    std::atomic<bool> lockdown{false};
};

TEST_F(UDPReceiverWiFiTest, ArrivalsOverAClosedWiFiNeverReachTheHandler) {
    auto receiver = make();
    start(receiver);
    PeerUDP sender;
    bothRefused(receiver, sender);
    EXPECT_EQ(linesWith("🔒 Wi-Fi non permesso: un Mac ha provato a collegarsi via Wi-Fi (127.0.0.1) — respinto"), 1u);

    // Allowed again: read at the Lockdown change.
    allowWiFi();
    settle(receiver, sender);
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(sender.porta()));

    // Lockdown on: read at the next 10 s evaluation.
    lockdown = true;
    sender.invia(video(2), to(receiver));
    ASSERT_TRUE(aspetta([&] { return count() == 2; }));
    clock.advance(10s);
    main.drain();
    sender.invia(video(3), to(receiver));
    ASSERT_TRUE(aspetta([&] { return receiver->wifiDropped() == 3u; }));
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(linesWith("respinto"), 1u);

    // Each start reports once.
    receiver->stop();
    start(receiver);
    sender.invia(video(4), to(receiver));
    ASSERT_TRUE(aspetta([&] { return receiver->wifiDropped() == 4u; }));
    EXPECT_EQ(linesWith("🔒 Modalità Lockdown: un Mac ha provato a collegarsi via Wi-Fi (127.0.0.1) — respinto"), 1u);
}

// While Wi-Fi is closed, an arrival over an interface the system's list
// does not hold is not taken for a cable.
TEST_F(UDPReceiverWiFiTest, ArrivalsOverAnInterfaceItCannotTellWaitForWiFiToOpen) {
    InterfaceFixture soloCavo;
    soloCavo.link(InterfaceFixture::hardware("eth7", "e1000e"));
    info.emplace(soloCavo.info());
    auto receiver = make();
    start(receiver);
    PeerUDP sender;
    bothRefused(receiver, sender);
    EXPECT_EQ(linesWith("datagramma da un'interfaccia che non riconosco (indice "), 1u);

    allowWiFi();
    settle(receiver, sender);
    EXPECT_EQ(receiver->wifiDropped(), 2u);
}

} // namespace
} // namespace orvanto
