// The receiver engine's network edge against a sender in another process, in a
// network namespace of the test's own (port 5000 and 127.0.0.2 are its
// alone). The sender cuts 2,000 random frames with PacketFramer and sends
// them paced, never more than a socket buffer ahead of the receiver, so that
// only its fault table loses anything: a frame's packets reversed, a
// duplicate, a packet dropped, a packet late, a packet with another count, a
// restart of the numbering from a new socket (which the receiver takes once
// the old one has been silent 1.5 s), and a second sender on 127.0.0.2
// sending valid datagrams.

#include "foundation/stream/PacketHeader.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "receiver/ReceiverEngine.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"
#include "receiver/pipeline/ReceiverConfig.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "support/CapturedLog.hpp"
#include "support/ChildProcess.hpp"
#include "support/OwnNetwork.hpp"
#include "support/FinestreRicevitoreFinte.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Steady = std::chrono::steady_clock;

constexpr int frameCount = 2000;
constexpr int restartAt = 1500;
constexpr double framesPerSecond = 150;
// Datagrams the sender may be ahead of the receiver: well within its buffer.
constexpr std::int64_t aheadAtMost = 2000;
// The old socket's silence before the new one speaks: past the 1.5 s after
// which the receiver takes a new source, within the loss window's 2 s, so
// that the window still sees the numbering restart.
constexpr auto silenceBeforeRestart = std::chrono::milliseconds(1600);

enum class Fault { none, reversed, duplicate, dropped, late, wrongCount };

// Faults 200 frames apart: each drop leaves on a time-out of its own.
Fault faultOf(int step) {
    switch (step) {
    case 100: return Fault::reversed;
    case 300: return Fault::duplicate;
    case 500: return Fault::dropped;
    case 700: return Fault::late;
    case 900: return Fault::wrongCount;
    default: return Fault::none;
    }
}
bool lost(int step) {
    const Fault fault = faultOf(step);
    return fault == Fault::dropped || fault == Fault::late || fault == Fault::wrongCount;
}
bool strangerSpeaks(int step) { return step >= 1100 && step < 1200; }

// 1 to 300 KB of random bytes; a frame with a fault has at least 4 packets.
Bytes frameAt(int step) {
    std::mt19937 random(static_cast<unsigned>(step) * 7919u + 17u);
    const std::size_t least = faultOf(step) == Fault::none ? 1000 : 6000;
    Bytes frame(least + random() % (300000 - least + 1));
    for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
    return frame;
}

std::string hex(const Crypto::Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const auto byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

sockaddr_in address(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

int boundSocket(const char* ip) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
    const auto local = address(ip, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) std::abort();
    return fd;
}

// ---- The sender's process -------------------------------------------------

struct Reply {
    double at;  // seconds since the sender started
    std::uint8_t flags;
    std::uint8_t loss;
    int socket;
};

void runSender() {
    // Whole lines only: a log line written between two flushes of a full
    // buffer would split a line of the report.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto started = Steady::now();
    const auto seconds = [&] { return std::chrono::duration<double>(Steady::now() - started).count(); };
    const int first = boundSocket("127.0.0.1");
    const int reopened = boundSocket("127.0.0.1");
    const int stranger = boundSocket("127.0.0.2");
    const auto receiver = address("127.0.0.1", ReceiverConfig::listenPort());
    int current = first;
    std::int64_t sent = 0;
    std::int64_t progress = 0;
    const auto send = [&](int fd, const Bytes& datagram) {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&receiver), sizeof receiver);
        if (fd != stranger) ++sent;
    };

    std::mutex repliesLock;
    std::vector<Reply> replies;
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        pollfd fds[3] = {{first, POLLIN, 0}, {reopened, POLLIN, 0}, {stranger, POLLIN, 0}};
        while (listening) {
            if (::poll(fds, 3, 20) <= 0) continue;
            for (int i = 0; i < 3; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                std::uint8_t buffer[64];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 12) continue;
                std::lock_guard guard(repliesLock);
                replies.push_back({seconds(), buffer[10], buffer[11], i});
            }
        }
    });

    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    const auto readProgress = [&] {
        std::int64_t value;
        while (::read(STDIN_FILENO, &value, sizeof value) == sizeof value) progress = value;
    };

    auto framer = std::make_unique<PacketFramer>();
    std::vector<Bytes> packets;
    const auto collect = [&](PacketFramer& f) {
        f.nextFrameID = 1;
        f.packetHandler = [&](PacketFramer::Datagram datagram, std::uint32_t, bool) { packets.push_back(std::move(datagram)); };
    };
    collect(*framer);
    std::optional<Bytes> held;
    const auto beat = PacketHeader::keepalive();
    auto schedule = started;
    for (int step = 0; step < frameCount; ++step) {
        if (step == restartAt) {
            framer = std::make_unique<PacketFramer>();
            collect(*framer);
            // Everything of the old socket read first: its silence counts
            // from then on the receiver's side too.
            for (readProgress(); progress < sent; readProgress()) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(silenceBeforeRestart);
            schedule += silenceBeforeRestart;
            current = reopened;
        }
        std::this_thread::sleep_until(schedule + std::chrono::duration<double>(step / framesPerSecond));
        for (readProgress(); sent - progress > aheadAtMost; readProgress()) std::this_thread::sleep_for(1ms);

        const Bytes frame = frameAt(step);
        packets.clear();
        framer->packetize(frame, step % 60 == 0);
        if (step % 100 == 0) send(current, Bytes(beat.begin(), beat.end()));
        switch (faultOf(step)) {
        case Fault::none:
            for (const auto& p : packets) send(current, p);
            break;
        case Fault::reversed:
            for (auto p = packets.rbegin(); p != packets.rend(); ++p) send(current, *p);
            break;
        case Fault::duplicate:
            send(current, packets[0]);
            for (const auto& p : packets) send(current, p);
            break;
        case Fault::dropped:
            for (std::size_t i = 0; i < packets.size(); ++i)
                if (i != 1) send(current, packets[i]);
            break;
        case Fault::late:
            held = packets.back();
            for (std::size_t i = 0; i + 1 < packets.size(); ++i) send(current, packets[i]);
            break;
        case Fault::wrongCount: {
            Bytes wrong = packets[1];
            const std::uint16_t count = static_cast<std::uint16_t>(packets.size() + 1);
            wrong[8] = static_cast<std::uint8_t>(count >> 8);
            wrong[9] = static_cast<std::uint8_t>(count);
            for (std::size_t i = 0; i < packets.size(); ++i) send(current, i == 1 ? wrong : packets[i]);
            break;
        }
        }
        if (held && faultOf(step - 1) == Fault::late) {
            send(current, *held);
            held.reset();
        }
        if (strangerSpeaks(step)) {
            // Valid datagrams of a frame just ahead of the real one.
            const auto number = framer->nextFrameID;
            for (std::uint16_t i = 0; i < 3; ++i) {
                Bytes datagram(12 + 100, 0x5A);
                PacketHeader(number, i, 3, false, i == 2, false).write(std::span(datagram).first<12>());
                send(stranger, datagram);
            }
            send(stranger, Bytes(beat.begin(), beat.end()));
        }
        if (!lost(step)) std::printf("@@SHA %s\n", hex(Crypto::sha256(frame)).c_str());
    }
    // The receiver catches up; heartbeats keep the acknowledgements coming.
    for (readProgress(); progress < sent; readProgress()) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 5; ++i) {
        send(current, Bytes(beat.begin(), beat.end()));
        std::this_thread::sleep_for(300ms);
    }
    listening = false;
    listener.join();
    for (const auto& r : replies) std::printf("@@REPLY %.4f %u %u %d\n", r.at, r.flags, r.loss, r.socket);
    std::fflush(stdout);
}

// ---- The receiver's process -----------------------------------------------

struct Heard {
    std::vector<std::string> shas;
    std::vector<Reply> replies;
};

Heard parse(const std::string& output) {
    Heard heard;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "@@SHA") {
            std::string sha;
            fields >> sha;
            heard.shas.push_back(sha);
        } else if (kind == "@@REPLY") {
            Reply r{};
            unsigned flags = 0, loss = 0;
            fields >> r.at >> flags >> loss >> r.socket;
            r.flags = static_cast<std::uint8_t>(flags);
            r.loss = static_cast<std::uint8_t>(loss);
            heard.replies.push_back(r);
        }
    }
    return heard;
}

TEST(ReceiverLoopback, TwoThousandFramesThroughAFaultTable) {
    if (std::getenv("ORVANTO_E2E_SENDER")) return runSender();
    if (!insideOwnNetwork()) return runInsideOwnNetwork();
    bringLoopbackUp();
    std::signal(SIGPIPE, SIG_IGN);
    // A loaded machine may hold the sender for longer than 250 ms inside a frame.
    ::setenv("ORVANTO_FRAME_TIMEOUT", "1000", 1);

    // Nothing here waits for a first datagram or for a rescue.
    ::setenv("ORVANTO_SENDER_TIMEOUT", "600", 1);

    CapturedLog log;
    MainQueue main;
    InProcessDirectory directory{main};
    ReceiverEngine::Ambiente ambiente;
    ambiente.mainQueue = &main;
    ambiente.directory = &directory;
    auto displays = std::make_shared<FakeDisplays>();
    displays->set({DisplayInfo{1, "HDMI-1", 0, 0, 1920, 1080, 60, false, true, 0}});
    ambiente.displays = displays;
    ambiente.finestre = std::make_shared<FinestreRicevitoreFinte>();
    ambiente.power = PowerAssertion::create(nullptr, nullptr, false);
    ambiente.tindro = [] { return false; };
    auto engine = ReceiverEngine::create(std::move(ambiente));
    engine->onConnessionePersa = [] {};
    engine->start();
    ASSERT_TRUE(engine->pipelineRunning());

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildProcess child = spawnChild({ownExecutable(), std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                                    {"ORVANTO_E2E_SENDER=1"}, true, true);
    ASSERT_GE(child.pid, 0);
    std::string output;
    std::thread reader([&] { output = readToEnd(child.output); });
    std::atomic<bool> finished{false};
    int status = -1;
    std::thread waiter([&] {
        status = waitForChild(child.pid);
        finished = true;
    });
    std::thread progress([&] {
        while (!finished) {
            const std::int64_t received = engine->receiver()->totalReceived();
            if (::write(child.input, &received, sizeof received) < 0) break;
            std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_TRUE(main.runUntil([&] { return finished.load(); }, 180s)) << "the sender did not finish";
    if (!finished) ::kill(child.pid, SIGKILL);
    progress.join();
    ::close(child.input);
    reader.join();
    waiter.join();
    const HUDStats stats = engine->stats();
    const auto foreign = engine->receiver()->foreignDropped();
    const int keyframeRequests = engine->keyframeRichiesti();
    engine->stop();
    ASSERT_EQ(status, 0) << output;

    const Heard heard = parse(output);
    ASSERT_EQ(heard.shas.size(), static_cast<std::size_t>(frameCount - 3));
    EXPECT_EQ(stats.reasmDup, 1);
    EXPECT_EQ(stats.reasmLate, 1);
    EXPECT_EQ(stats.reasmDropped, 3);

    const auto lines = log.lines();
    const auto linesWith = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // Frames flow on after the restart from the new socket; nothing from
    // 127.0.0.2 counts or hears back.
    EXPECT_EQ(linesWith("[PacketReassembler] ℹ️ Numerazione dei fotogrammi ripartita da 1 (ultimo consegnato 1500)"), 1);
    EXPECT_EQ(linesWith("[UDPReceiver] ℹ️ Numerazione dei fotogrammi ripartita da 1"), 1);
    EXPECT_EQ(linesWith("[UDPReceiver] 🔀 127.0.0.1:"), 1);
    EXPECT_EQ(linesWith("⚠️ Datagrammi da 127.0.0.2:"), 1);
    EXPECT_EQ(linesWith("scartati: il Receiver riceve già da 127.0.0.1:"), 1);
    EXPECT_EQ(foreign, 400u);
    EXPECT_EQ(std::count_if(heard.replies.begin(), heard.replies.end(), [](const Reply& r) { return r.socket == 2; }), 0);

    // Acknowledgements every 0.8 s carry the loss; keyframe requests at most
    // one per 0.5 s and only under 5 %; what arrived is what was sent.
    std::vector<double> acks;
    std::vector<double> requests;
    for (const auto& r : heard.replies) {
        ASSERT_TRUE(r.flags & OrvantoConstants::flagAck);
        if (r.flags & OrvantoConstants::flagKeyframeRequest) {
            requests.push_back(r.at);
            EXPECT_LT(r.loss, 10) << "a keyframe request at " << r.loss / 2.0 << " %";
        } else {
            acks.push_back(r.at);
        }
    }
    ASSERT_GE(acks.size(), 10u);
    const double span = acks.back() - acks.front();
    EXPECT_NEAR(static_cast<double>(acks.size()), span / 0.8 + 1, 1.0);
    EXPECT_EQ(static_cast<int>(requests.size()), keyframeRequests);
    EXPECT_GE(requests.size(), 1u);
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_GE(requests[i] - requests[i - 1], 0.45);
}

} // namespace
} // namespace orvanto
