// Datagrams per second that leave through PacketFramer + UDPSender on
// loopback, for a stream of 1 MB keyframes and 50 KB frames (each frame
// queued once the previous one has drained), against a bare loop of sendto
// calls of the same datagrams. The unpaced run is the comparison (aim: at
// least 0.8 of the bare loop); the run with the default keyframe pacing is
// printed apart, with its margin over the 100 Mb/s of the largest profile.
#include "foundation/stream/OrvantoConstants.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "sender/PacketFramer.hpp"
#include "sender/UDPSender.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;

namespace {

// One stretch of the stream: a keyframe and the frames up to the next one.
struct Tratto {
    std::vector<std::vector<std::uint8_t>> fotogrammi;
    std::vector<bool> chiave;
    std::vector<std::vector<std::uint8_t>> datagrammi; // the same, framed
    std::int64_t byte = 0;
};

const Tratto& tratto() {
    static const Tratto t = [] {
        Tratto out;
        std::mt19937 rng(1);
        for (int i = 0; i < 10; ++i) {
            std::vector<std::uint8_t> frame(i == 0 ? 1'000'000 : 50'000);
            for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
            out.fotogrammi.push_back(std::move(frame));
            out.chiave.push_back(i == 0);
        }
        PacketFramer framer;
        framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t, bool) {
            out.byte += static_cast<std::int64_t>(d.size());
            out.datagrammi.push_back(std::move(d));
        };
        for (std::size_t i = 0; i < out.fotogrammi.size(); ++i) framer.packetize(out.fotogrammi[i], out.chiave[i]);
        return out;
    }();
    return t;
}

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
            std::vector<std::uint8_t> buffer(65536);
            pollfd entry{fd_, POLLIN, 0};
            while (!fine_) {
                if (::poll(&entry, 1, 50) <= 0) continue;
                while (::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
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

private:
    int fd_;
    sockaddr_in indirizzo_{};
    std::atomic<bool> fine_{false};
    std::thread lettore_;
};

double rapportoNudo = 0;
double rapportoSender = 0;
double rapportoPaced = 0;
double mbpsPaced = 0;

void BareSendto(benchmark::State& state) {
    Pozzo pozzo;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    const auto& t = tratto();
    for (auto _ : state)
        for (const auto& d : t.datagrammi)
            ::sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&pozzo.indirizzo()),
                     sizeof(sockaddr_in));
    ::close(fd);
    const auto datagrams = static_cast<double>(state.iterations() * t.datagrammi.size());
    state.counters["datagrams/s"] = benchmark::Counter(datagrams, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * t.byte);
}

// The same stretch framed and queued on the sender; the producer waits until
// each frame's datagrams have all left before it frames the next.
void FramerSender(benchmark::State& state, bool paced) {
    if (paced) ::unsetenv("ORVANTO_SPALMATURA_US");
    else ::setenv("ORVANTO_SPALMATURA_US", "0", 1);
    Pozzo pozzo;
    static MainQueue main;
    // The seam is the sender's own sendto plus a count; it wakes the
    // producer only once the frame it waits for has left. The producer
    // waits on a word that moves only then: waiting on the count itself
    // would wake it, and make it spin, at every datagram.
    std::atomic<std::int64_t> usciti{0};
    std::atomic<std::int64_t> obiettivo{0};
    std::atomic<std::uint32_t> raggiunti{0};
    UDPSender::Ambiente ambiente;
    ambiente.mainQueue = &main;
    ambiente.invio = [&](int fd, std::span<const std::uint8_t> d, const sockaddr_in& to) -> long {
        const ssize_t sent = ::sendto(fd, d.data(), d.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent < 0) return -errno;
        if (usciti.fetch_add(1) + 1 >= obiettivo.load()) {
            raggiunti.fetch_add(1);
            raggiunti.notify_one();
        }
        return sent;
    };
    auto sender = UDPSender::create(std::move(ambiente));
    sender->open("127.0.0.1", "127.0.0.1", pozzo.porta());
    PacketFramer framer;
    std::int64_t accodati = 0;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
        ++accodati;
        sender->enqueueVideoPacket(std::move(d), id, key);
    };
    const auto& t = tratto();
    for (auto _ : state) {
        for (std::size_t i = 0; i < t.fotogrammi.size(); ++i) {
            framer.packetize(t.fotogrammi[i], t.chiave[i]);
            obiettivo.store(accodati);
            // The last datagram of the frame moves `raggiunti` after `usciti`
            // has reached the target, so a wait that began before it ends.
            for (auto visto = raggiunti.load(); usciti.load() < accodati; visto = raggiunti.load())
                raggiunti.wait(visto);
        }
    }
    sender->stop();
    const auto datagrams = static_cast<double>(state.iterations() * t.datagrammi.size());
    state.counters["datagrams/s"] = benchmark::Counter(datagrams, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * t.byte);
}

// Keeps each run's rate for the summary.
class Relatore : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double rate = r.counters.at("datagrams/s");
            const std::string name = r.benchmark_name();
            if (name.starts_with("BareSendto")) rapportoNudo = rate;
            else if (name.starts_with("FramerSender/unpaced")) rapportoSender = rate;
            else if (name.starts_with("FramerSender/paced")) {
                rapportoPaced = rate;
                const auto& t = tratto();
                mbpsPaced = rate * static_cast<double>(t.byte) / static_cast<double>(t.datagrammi.size()) * 8 / 1e6;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BareSendto)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FramerSender, unpaced, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FramerSender, paced, true)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Log::setOutput([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Relatore relatore;
    benchmark::RunSpecifiedBenchmarks(&relatore);
    benchmark::Shutdown();
    if (rapportoNudo > 0 && rapportoSender > 0)
        std::printf("\nbare sendto: %.0f datagrams/s · framer + sender, pacing off: %.0f datagrams/s · ratio %.2f "
                    "(aim: at least 0.80)\n",
                    rapportoNudo, rapportoSender, rapportoSender / rapportoNudo);
    if (rapportoPaced > 0)
        std::printf("framer + sender, default pacing: %.0f datagrams/s = %.0f Mb/s, %.1f× the 100 Mb/s profile\n",
                    rapportoPaced, mbpsPaced, mbpsPaced / 100);
    return 0;
}
