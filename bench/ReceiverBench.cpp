// Datagrams per second that the receiver takes off a loopback socket, for a
// pre-framed stream of 1 MB keyframes and 50 KB frames: UDPReceiver with
// PacketReassembler behind it, against a bare loop of recvfrom calls (on the
// filling thread and on another one) and a bare loop of recvmmsg calls over
// the same datagrams. Each round the sender fills the socket with five
// stretches of the stream (well within the receive buffer, so nothing is
// lost: checked), untimed; the timed part is draining them, measured on the
// thread that drains, from its first read to its last (a loaded machine's
// delay in waking the receiver's queue is not the receiver's cost).
//
// The aim: at least 0.8 of the bare recvfrom loop read as the receive queue
// reads, on a thread other than the filling one, and far above the ~8,700
// datagrams/s of the 100 Mb/s profile. Read on the filling thread, a
// datagram's buffers are freed on the CPU that made them, a path no receiver
// of a network's datagrams takes; that loop is printed beside it.
#include "foundation/stream/OrvantoConstants.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "receiver/pipeline/PacketReassembler.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"
#include "sender/pipeline/PacketFramer.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int stretches = 5;
// The 100 Mb/s profile in datagrams of 1472 bytes on the wire.
constexpr double profileRate = 100e6 / 8 / 1444;

// Five stretches of a keyframe and nine frames, framed once.
struct Stream {
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::uint32_t frames = 0;
};

const Stream& stream() {
    static const Stream s = [] {
        Stream out;
        std::mt19937 rng(1);
        PacketFramer framer;
        framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t, bool) { out.datagrams.push_back(std::move(d)); };
        for (int k = 0; k < stretches; ++k)
            for (int i = 0; i < 10; ++i) {
                std::vector<std::uint8_t> frame(i == 0 ? 1'000'000 : 50'000);
                for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
                framer.packetize(frame, i == 0);
                ++out.frames;
            }
        return out;
    }();
    return s;
}

// The sending end: fills the receiver's socket with one round of the stream,
// its frame numbers moved on so that every round is new to a reassembler.
class Sender {
public:
    Sender() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const int size = 32 * 1024 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
    }
    ~Sender() { ::close(fd_); }

    void fill(std::uint16_t port) {
        auto& datagrams = copy();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (auto& d : datagrams) {
            const std::uint32_t id = (std::uint32_t{d[2]} << 24 | std::uint32_t{d[3]} << 16 | std::uint32_t{d[4]} << 8 | d[5]) + shift_;
            d[2] = static_cast<std::uint8_t>(id >> 24);
            d[3] = static_cast<std::uint8_t>(id >> 16);
            d[4] = static_cast<std::uint8_t>(id >> 8);
            d[5] = static_cast<std::uint8_t>(id);
            if (::sendto(fd_, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                std::abort();
        }
        shift_ += stream().frames;
    }

private:
    std::vector<std::vector<std::uint8_t>>& copy() {
        copy_ = stream().datagrams;
        return copy_;
    }

    int fd_;
    std::uint32_t shift_ = 0;
    std::vector<std::vector<std::uint8_t>> copy_;
};

// A bare socket with the receiver's buffer.
int bareSocket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int size = 8 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

// Datagrams per second the source put into the receiver's socket, outside
// the timed drain.
double fillRate = 0;

void lost(benchmark::State& state, std::size_t got) {
    state.SkipWithError(("lost datagrams: " + std::to_string(got) + " of " + std::to_string(stream().datagrams.size()))
                            .c_str());
}

void BareRecvfrom(benchmark::State& state) {
    std::uint16_t port = 0;
    const int fd = bareSocket(port);
    Sender sender;
    std::vector<std::uint8_t> buffer(UDPReceiver::recvBufferSize);
    const std::size_t expected = stream().datagrams.size();
    for (auto _ : state) {
        sender.fill(port);
        const auto start = Clock::now();
        std::size_t got = 0;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        while (::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length) > 0) {
            ++got;
            length = sizeof from;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (got != expected) return lost(state, got);
    }
    ::close(fd);
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * expected), benchmark::Counter::kIsRate);
}

// The bare recvfrom loop on a thread other than the one that filled the
// socket, as the receiver's queue is: the kernel then frees every datagram
// towards the sending CPU, and the bytes come from that CPU's cache.
void BareRecvfromElsewhere(benchmark::State& state) {
    std::uint16_t port = 0;
    const int fd = bareSocket(port);
    Sender sender;
    const std::size_t expected = stream().datagrams.size();
    std::atomic<int> round{0};
    std::atomic<int> drained{0};
    std::atomic<std::size_t> got{0};
    double seconds = 0;  // written by the reader before `drained` moves on
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(UDPReceiver::recvBufferSize);
        for (int r = 1;; ++r) {
            round.wait(r - 1);
            if (round.load() < 0) return;
            const auto start = Clock::now();
            std::size_t n = 0;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            while (::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                              &length) > 0) {
                ++n;
                length = sizeof from;
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            got = n;
            drained = r;
            drained.notify_one();
        }
    });
    int r = 0;
    for (auto _ : state) {
        sender.fill(port);
        round = ++r;
        round.notify_one();
        drained.wait(r - 1);
        state.SetIterationTime(seconds);
        if (got != expected) {
            lost(state, got);
            break;
        }
    }
    round = -1;
    round.notify_one();
    reader.join();
    ::close(fd);
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * expected), benchmark::Counter::kIsRate);
}

void BareRecvmmsg(benchmark::State& state) {
    std::uint16_t port = 0;
    const int fd = bareSocket(port);
    Sender sender;
    constexpr int batch = 32;
    std::vector<std::uint8_t> buffers(batch * UDPReceiver::recvBufferSize);
    mmsghdr messages[batch];
    iovec iov[batch];
    sockaddr_in from[batch];
    const std::size_t expected = stream().datagrams.size();
    for (auto _ : state) {
        sender.fill(port);
        const auto start = Clock::now();
        std::size_t got = 0;
        for (;;) {
            for (int i = 0; i < batch; ++i) {
                iov[i] = {buffers.data() + i * UDPReceiver::recvBufferSize, UDPReceiver::recvBufferSize};
                messages[i].msg_hdr = {};
                messages[i].msg_hdr.msg_name = &from[i];
                messages[i].msg_hdr.msg_namelen = sizeof from[i];
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd, messages, batch, MSG_DONTWAIT, nullptr);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (got != expected) return lost(state, got);
    }
    ::close(fd);
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * expected), benchmark::Counter::kIsRate);
}

// The receiver's own road. Its reader holds the round's first datagram
// until the sender has filled the socket, then takes the rest as it comes.
void ReceiverAndReassembler(benchmark::State& state) {
    static MainQueue main;
    auto receiver = UDPReceiver::create({nullptr, &main, {}, {}});
    PacketReassembler reassembler(250);
    std::atomic<std::int64_t> frames{0};
    std::atomic<std::int64_t> datagrams{0};
    std::atomic<std::int64_t> goal{0};
    std::atomic<bool> filling{true};
    Clock::time_point start, end;  // written on the reader, read after `datagrams` reached the goal
    reassembler.frameHandler = [&](std::span<const std::uint8_t>, bool, std::uint32_t) { ++frames; };
    receiver->start("127.0.0.1", 0, [&](std::span<const std::uint8_t> datagram) {
        if (filling.load()) {
            filling.wait(true);
            start = Clock::now();
        }
        reassembler.ingest(datagram);
        // Only the round's last datagram wakes the waiting side.
        const std::int64_t count = datagrams.load() + 1;
        const bool last = count == goal.load();
        if (last) end = Clock::now();
        datagrams.store(count);
        if (last) datagrams.notify_one();
    });
    Sender sender;
    const auto expected = static_cast<std::int64_t>(stream().datagrams.size());
    std::int64_t target = 0;
    double fillSeconds = 0;
    for (auto _ : state) {
        filling = true;
        const auto fillStart = Clock::now();
        sender.fill(receiver->port());
        fillSeconds += std::chrono::duration<double>(Clock::now() - fillStart).count();
        target += expected;
        goal = target;
        filling = false;
        filling.notify_all();
        for (auto seen = datagrams.load(); seen < target; seen = datagrams.load()) datagrams.wait(seen);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    receiver->stop();
    fillRate = static_cast<double>(target) / fillSeconds;
    if (frames != static_cast<std::int64_t>(state.iterations()) * stream().frames || receiver->totalReceived() != target)
        state.SkipWithError(("frames lost: " + std::to_string(frames.load())).c_str());
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * expected), benchmark::Counter::kIsRate);
}

double bareFrom = 0;
double bareElsewhere = 0;
double bareMmsg = 0;
double ours = 0;

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double rate = r.counters.at("datagrams/s");
            const std::string name = r.benchmark_name();
            if (name.starts_with("BareRecvfromElsewhere")) bareElsewhere = rate;
            else if (name.starts_with("BareRecvfrom")) bareFrom = rate;
            else if (name.starts_with("BareRecvmmsg")) bareMmsg = rate;
            else if (name.starts_with("ReceiverAndReassembler")) ours = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BareRecvfrom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareRecvfromElsewhere)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareRecvmmsg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReceiverAndReassembler)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Log::setOutput([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (bareFrom > 0 && bareElsewhere > 0 && bareMmsg > 0 && ours > 0) {
        std::printf("\nbare recvfrom on a thread other than the filling one, as the receive queue reads: %.0f "
                    "datagrams/s · UDPReceiver + PacketReassembler: %.0f, %.2f of it (aim: at least 0.80), %.0f× the "
                    "%.0f datagrams/s of the 100 Mb/s profile\n",
                    bareElsewhere, ours, ours / bareElsewhere, ours / profileRate, profileRate);
        std::printf("on the filling thread: bare recvfrom %.0f datagrams/s (ours %.2f of it), bare recvmmsg %.0f "
                    "(ours %.2f of it)\n",
                    bareFrom, ours / bareFrom, bareMmsg, ours / bareMmsg);
    }
    // Neither side's source is timed, and every round arrives whole (else
    // the run reports lost datagrams): what is timed is the reading thread.
    if (ours > 0 && fillRate > 0)
        std::printf("limit: the receive queue's thread draining a full socket, every datagram read (checked) · the "
                    "source filled it at %.0f datagrams/s, outside the timed drain\n",
                    fillRate);
    return 0;
}
