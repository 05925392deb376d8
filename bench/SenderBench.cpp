// Datagrams per second that leave through PacketFramer + UDPSender on
// loopback, for a stream of 1 MB keyframes and 50 KB frames (each frame
// queued as soon as the lane has room for it without a drop), against a bare loop
// of sendto calls of the same datagrams. The unpaced run is the comparison
// (aim: at least 0.9 of the bare loop), printed with what bounds it: the
// framer's rate alone (the source), what the sink read of what was sent, and
// how much of the run the send queue's thread was on a core, waiting for one,
// or idle with nothing to send. The run with the
// default keyframe pacing is printed apart, with its margin over the
// 100 Mb/s of the largest profile.
//
// Then what the kernel's cap on the send buffer costs a keyframe on a cable:
// keyframes of 1080p sizes through the sender over a veth pair between two
// network namespaces, shaped by tbf to the rate of the link, with the socket
// as the sender opens it (4 MiB past the cap, SO_SNDBUFFORCE) side by side
// with the socket an unprivileged process gets on a stock system
// (net.core.wmem_max 212992, granted 416 KiB). Measured: from queueing a
// keyframe to its last datagram at the receiver, and the back-off waits of
// the sender on a full buffer. Needs root and iproute2; skipped otherwise.
#include "PozzoUDP.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/RiservaDatagrammi.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "support/ChildProcess.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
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

double rapportoNudo = 0;
double rapportoSender = 0;
double rapportoPaced = 0;
double mbpsPaced = 0;
double rapportoSorgente = 0;

// Seconds a thread has spent on a core and waiting in a run queue for one,
// from the scheduler's own accounts.
struct TempiDelThread {
    double suUnCore = 0;
    double inAttesaDiUnCore = 0;

    TempiDelThread operator-(const TempiDelThread& prima) const {
        return {suUnCore - prima.suUnCore, inAttesaDiUnCore - prima.inAttesaDiUnCore};
    }
};

TempiDelThread tempiDa(const std::string& schedstat) {
    std::ifstream file(schedstat);
    double suUnCore = 0, inAttesa = 0;
    file >> suUnCore >> inAttesa;
    return {suUnCore / 1e9, inAttesa / 1e9};
}

TempiDelThread tempiDiQuestoThread() { return tempiDa("/proc/thread-self/schedstat"); }

// The thread of this process with that name.
TempiDelThread tempiDelThread(const std::string& nome) {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return {};
    TempiDelThread tempi;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string letto;
        if (std::getline(comm, letto) && letto == nome) tempi = tempiDa(base + "/schedstat");
    }
    ::closedir(dir);
    return tempi;
}

// What each side's run left behind, for the line on what bounds it.
struct Limiti {
    std::int64_t inviati = 0;
    std::int64_t letti = 0;   // by the sink
    // Shares of the run the sending thread was on a core, and runnable but
    // waiting for one; the rest it slept, having nothing to send.
    double suUnCore = 0;
    double inAttesaDiUnCore = 0;

    Limiti(std::int64_t inviati, std::int64_t letti, TempiDelThread tempi, std::chrono::steady_clock::duration durata)
        : inviati(inviati), letti(letti) {
        const double secondi = std::chrono::duration<double>(durata).count();
        suUnCore = tempi.suUnCore / secondi;
        inAttesaDiUnCore = tempi.inAttesaDiUnCore / secondi;
    }
    Limiti() = default;
    double inattivo() const { return std::max(0.0, 1 - suUnCore - inAttesaDiUnCore); }
};
Limiti limitiNudo, limitiSender;

// The source alone: the same stretch framed into a handler that hands each
// frame's buffers straight back, as the sender does once they have left.
void FramerAlone(benchmark::State& state) {
    PacketFramer framer;
    std::vector<PacketFramer::Datagram> usciti;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t, bool) { usciti.push_back(std::move(d)); };
    const auto& t = tratto();
    for (auto _ : state)
        for (std::size_t i = 0; i < t.fotogrammi.size(); ++i) {
            framer.packetize(t.fotogrammi[i], t.chiave[i]);
            RiservaDatagrammi::condivisa().restituisci(usciti);
        }
    const auto datagrams = static_cast<double>(state.iterations() * t.datagrammi.size());
    state.counters["datagrams/s"] = benchmark::Counter(datagrams, benchmark::Counter::kIsRate);
}

void BareSendto(benchmark::State& state) {
    Pozzo pozzo;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    const auto& t = tratto();
    const auto tempiPrima = tempiDiQuestoThread();
    const auto inizio = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const auto& d : t.datagrammi)
            ::sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&pozzo.indirizzo()),
                     sizeof(sockaddr_in));
    ::close(fd);
    const auto inviati = static_cast<std::int64_t>(state.iterations() * t.datagrammi.size());
    limitiNudo = Limiti(inviati, pozzo.attendi(inviati), tempiDiQuestoThread() - tempiPrima,
                        std::chrono::steady_clock::now() - inizio);
    state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(inviati), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * t.byte);
}

// The same stretch framed and queued on the sender; the producer waits until
// each frame's datagrams have all left before it frames the next.
void FramerSender(benchmark::State& state, bool paced) {
    if (paced) ::unsetenv("ORVANTO_SPALMATURA_US");
    else ::setenv("ORVANTO_SPALMATURA_US", "0", 1);
    Pozzo pozzo;
    static MainQueue main;
    // The seam is the sender's own send plus a count. The producer watches
    // the count without sleeping (yielding to whatever else could run): a
    // producer that slept would cost the send queue a wake-up call per frame,
    // and would take longer to wake than the one frame the sender still has.
    std::atomic<std::int64_t> usciti{0};
    const auto aspettaUsciti = [&](std::int64_t quanti) {
        while (usciti.load() < quanti) std::this_thread::yield();
    };
    UDPSender::Ambiente ambiente;
    ambiente.mainQueue = &main;
    ambiente.invio = [&](int fd, std::span<const UDPSender::Datagram> d, const sockaddr_in& to) {
        const auto esito = UDPSender::invioDiSistema(fd, d, to);
        usciti.fetch_add(static_cast<std::int64_t>(esito.inviati));
        return esito;
    };
    auto sender = UDPSender::create(std::move(ambiente));
    sender->open("127.0.0.1", "127.0.0.1", pozzo.porta());
    PacketFramer framer;
    std::int64_t accodati = 0;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
        ++accodati;
        sender->enqueueVideoPacket(std::move(d), id, key);
    };
    // The producer keeps the lane as full as it goes without a drop, so that
    // the sender never waits for it to wake: what a loaded machine makes slow
    // is then the sender's own. A frame counted out here may still hold its
    // place in the lane, so two frames wait beside it, not three.
    std::array<std::int64_t, UDPSender::maxFotogrammiArretrati - 1> fini{};  // the last frames' ends, oldest first
    const auto& t = tratto();
    const auto tempiPrima = tempiDelThread("orvanto.send.io");
    const auto inizio = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::size_t i = 0; i < t.fotogrammi.size(); ++i) {
            aspettaUsciti(fini.front());
            framer.packetize(t.fotogrammi[i], t.chiave[i]);
            std::rotate(fini.begin(), fini.begin() + 1, fini.end());
            fini.back() = accodati;
        }
    }
    aspettaUsciti(accodati);
    const auto tempi = tempiDelThread("orvanto.send.io") - tempiPrima;
    const auto durata = std::chrono::steady_clock::now() - inizio;
    sender->stop();
    if (!paced) limitiSender = Limiti(accodati, pozzo.attendi(accodati), tempi, durata);
    const auto datagrams = static_cast<double>(state.iterations() * t.datagrammi.size());
    state.counters["datagrams/s"] = benchmark::Counter(datagrams, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * t.byte);
}

// --- The send buffer's cap on a shaped cable ---------------------------------

// What an unprivileged process gets on a stock system: SO_SNDBUF capped at
// net.core.wmem_max = 212992 bytes, which the kernel doubles.
constexpr int bufferStock = 212992;
constexpr const char* cableSource = "10.97.0.1";
constexpr const char* cableDestination = "10.97.0.2";

// Runs a tool to its end, keeping what it prints out of the report.
int run(std::vector<std::string> argv) {
    std::string ignored;
    return runChild(std::move(argv), &ignored);
}

// Runs `work` on a thread that joined the named network namespace.
void inNamespace(const std::string& name, const std::function<void()>& work) {
    std::thread thread([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) std::abort();
        ::close(fd);
        work();
    });
    thread.join();
}

// Two namespaces joined by a veth pair; the sender's end is shaped by tbf.
// Made at first use, removed at exit.
class Cable {
public:
    static Cable* get(std::string& why) {
        static std::unique_ptr<Cable> cable;
        static std::string failure;
        static bool tried = false;
        if (!tried) {
            tried = true;
            if (::geteuid() != 0) failure = "network namespaces need root";
            else if (run({"ip", "-V"}) != 0 || run({"tc", "-V"}) != 0) failure = "iproute2 (ip, tc) is missing";
            else {
                cable.reset(new Cable);
                if (!cable->ok_) {
                    cable.reset();
                    failure = "cannot make the namespaces and their veth pair";
                }
            }
        }
        why = failure;
        return cable.get();
    }

    ~Cable() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        run({"ip", "netns", "del", a_});
        run({"ip", "netns", "del", b_});
    }

    bool shape(const std::string& rate) {
        return run({"ip", "netns", "exec", a_, "tc", "qdisc", "replace", "dev", "vA", "root", "tbf", "rate", rate,
                    "burst", "64kb", "limit", "64mb"}) == 0;
    }

    const std::string& senderSide() const { return a_; }
    std::uint16_t port() const { return port_; }
    std::int64_t received() const { return received_.load(); }
    // Waits until `count` datagrams have come in all, or `limit` has passed.
    bool waitFor(std::int64_t count, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (auto seen = received_.load(); seen < count; seen = received_.load()) {
            if (std::chrono::steady_clock::now() > end) return false;
            received_.wait(seen);
        }
        return true;
    }

private:
    Cable() : a_("orvanto-bench-a-" + std::to_string(::getpid())), b_("orvanto-bench-b-" + std::to_string(::getpid())) {
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", a_},
            {"ip", "netns", "add", b_},
            {"ip", "-n", a_, "link", "add", "vA", "type", "veth", "peer", "name", "vB", "netns", b_},
            {"ip", "-n", a_, "addr", "add", std::string(cableSource) + "/24", "dev", "vA"},
            {"ip", "-n", b_, "addr", "add", std::string(cableDestination) + "/24", "dev", "vB"},
            {"ip", "-n", a_, "link", "set", "vA", "up"},
            {"ip", "-n", b_, "link", "set", "vB", "up"},
        };
        for (const auto& step : steps)
            if (run(step) != 0) return;
        // The receiver reads in its namespace, with room for a whole burst.
        inNamespace(b_, [&] {
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int size = 64 * 1024 * 1024;
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            ::inet_pton(AF_INET, cableDestination, &address.sin_addr);
            socklen_t length = sizeof address;
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                port_ = ntohs(address.sin_port);
        });
        if (port_ == 0) return;
        reader_ = std::thread([this] {
            std::vector<std::uint8_t> buffer(65536);
            pollfd entry{fd_, POLLIN, 0};
            while (!stop_) {
                if (::poll(&entry, 1, 50) <= 0) continue;
                std::int64_t got = 0;
                while (::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) ++got;
                if (got > 0) {
                    received_ += got;
                    received_.notify_all();
                }
            }
            ::close(fd_);
        });
        ok_ = true;
    }

    std::string a_, b_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> received_{0};
    std::thread reader_;
};

struct CableResult {
    double milliseconds = 0;
    double waits = 0;
};
std::map<std::tuple<std::string, bool, std::int64_t, bool>, CableResult> cableResults;

// One keyframe per iteration, timed from its queueing to its last datagram
// at the receiver.
void KeyframeOverCable(benchmark::State& state, const std::string& rate, bool paced, bool stockBuffer) {
    const auto bytes = state.range(0);
    std::string why;
    Cable* cable = Cable::get(why);
    if (!cable) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (!cable->shape(rate)) {
        state.SkipWithError("tc cannot shape the veth pair with tbf");
        return;
    }
    if (paced) ::unsetenv("ORVANTO_SPALMATURA_US");
    else ::setenv("ORVANTO_SPALMATURA_US", "0", 1);

    static MainQueue main;
    std::atomic<std::int64_t> waits{0};
    std::atomic<int> shrunk{-1};
    UDPSender::Ambiente ambiente;
    ambiente.mainQueue = &main;
    ambiente.invio = [&](int fd, std::span<const UDPSender::Datagram> d, const sockaddr_in& to) {
        if (stockBuffer && shrunk.exchange(fd) != fd) {
            int size = bufferStock;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        const auto esito = UDPSender::invioDiSistema(fd, d, to);
        if (esito.errore == EAGAIN || esito.errore == ENOBUFS) ++waits;
        return esito;
    };
    auto sender = UDPSender::create(std::move(ambiente));
    inNamespace(cable->senderSide(),
                [&] { sender->open(cableSource, cableDestination, cable->port()); });

    std::vector<std::uint8_t> keyframe(static_cast<std::size_t>(bytes));
    std::mt19937 rng(7);
    for (auto& b : keyframe) b = static_cast<std::uint8_t>(rng());
    PacketFramer framer;
    std::int64_t queued = 0;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
        ++queued;
        sender->enqueueVideoPacket(std::move(d), id, key);
    };
    const std::int64_t before = cable->received();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        framer.packetize(keyframe, true);
        if (!cable->waitFor(before + queued, std::chrono::seconds(5))) {
            state.SkipWithError("datagrams were lost on the cable");
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    sender->stop();
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double perKeyframe = static_cast<double>(waits.load()) / static_cast<double>(times.size());
    state.counters["ms/keyframe"] = median;
    state.counters["waits/keyframe"] = perKeyframe;
    cableResults[{rate, paced, bytes, stockBuffer}] = {median, perKeyframe};
}

// Keeps each run's rate for the summary.
class Relatore : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto counter = r.counters.find("datagrams/s");
            // With repetitions (best interleaved, so that each side meets the
            // same load), the median stands for them all.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median) || counter == r.counters.end())
                continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
            const double rate = counter->second;
            const std::string name = r.benchmark_name();
            if (name.starts_with("BareSendto")) rapportoNudo = rate;
            else if (name.starts_with("FramerAlone")) rapportoSorgente = rate;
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
BENCHMARK(FramerAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FramerSender, unpaced, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FramerSender, paced, true)->UseRealTime()->Unit(benchmark::kMillisecond);

// 1080p keyframes of a still desktop, of text and of a busy picture.
#define ORVANTO_CABLE(name, rate, paced, stock)                                                                  \
    BENCHMARK_CAPTURE(KeyframeOverCable, name, rate, paced, stock)                                               \
        ->Arg(256 * 1024)->Arg(512 * 1024)->Arg(1024 * 1024)                                                     \
        ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond)
ORVANTO_CABLE(1gbit_paced_forced, "1gbit", true, false);
ORVANTO_CABLE(1gbit_paced_stock, "1gbit", true, true);
ORVANTO_CABLE(1gbit_unpaced_forced, "1gbit", false, false);
ORVANTO_CABLE(1gbit_unpaced_stock, "1gbit", false, true);
ORVANTO_CABLE(100mbit_paced_forced, "100mbit", true, false);
ORVANTO_CABLE(100mbit_paced_stock, "100mbit", true, true);
ORVANTO_CABLE(100mbit_unpaced_forced, "100mbit", false, false);
ORVANTO_CABLE(100mbit_unpaced_stock, "100mbit", false, true);

int main(int argc, char** argv) {
    Log::setOutput([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Relatore relatore;
    benchmark::RunSpecifiedBenchmarks(&relatore);
    benchmark::Shutdown();
    if (rapportoNudo > 0 && rapportoSender > 0)
        std::printf("\nbare sendto: %.0f datagrams/s · framer + sender, pacing off: %.0f datagrams/s · ratio %.2f "
                    "(aim: at least 0.90)\n",
                    rapportoNudo, rapportoSender, rapportoSender / rapportoNudo);
    if (rapportoSender > 0) {
        // The sender is the limit only when its source framed faster and its
        // sink read everything: else the figure is theirs.
        const auto perso = [](const Limiti& l) { return l.inviati - l.letti; };
        const Limiti& l = limitiSender;
        const char* limite = rapportoSorgente < 1.2 * rapportoSender ? "the source (framing)"
                             : perso(l) > 0                          ? "the sink (it fell behind and lost datagrams)"
                             : l.suUnCore > 0.8                      ? "the sender's send queue, on a core most of the run"
                             : l.inAttesaDiUnCore > l.inattivo()     ? "the sender's send queue, waiting for a core"
                                                                     : "the hand-off: the send queue's lane ran empty";
        std::printf("limit: %s · source alone (framing): %.0f datagrams/s, %.1f× the sender · sink read %lld of %lld "
                    "(bare: %lld of %lld) · send queue's thread on a core %.0f%%, waiting for one %.0f%%, idle %.0f%% "
                    "of the run (bare loop's: %.0f%%, %.0f%%, %.0f%%)\n",
                    limite, rapportoSorgente, rapportoSorgente / rapportoSender, static_cast<long long>(l.letti),
                    static_cast<long long>(l.inviati), static_cast<long long>(limitiNudo.letti),
                    static_cast<long long>(limitiNudo.inviati), 100 * l.suUnCore, 100 * l.inAttesaDiUnCore,
                    100 * l.inattivo(), 100 * limitiNudo.suUnCore, 100 * limitiNudo.inAttesaDiUnCore,
                    100 * limitiNudo.inattivo());
    }
    if (rapportoPaced > 0)
        std::printf("framer + sender, default pacing: %.0f datagrams/s = %.0f Mb/s, %.1f× the 100 Mb/s profile\n",
                    rapportoPaced, mbpsPaced, mbpsPaced / 100);
    if (!cableResults.empty()) {
        std::printf("\nkeyframe over a shaped cable, median ms to the last datagram (back-off waits per keyframe):\n"
                    "%-8s %-8s %8s %22s %22s %6s\n",
                    "link", "pacing", "KiB", "416 KiB (stock cap)", "8 MiB (forced)", "cost");
        for (const auto& [key, stock] : cableResults) {
            const auto& [rate, paced, bytes, isStock] = key;
            if (!isStock) continue;
            const auto forced = cableResults.find({rate, paced, bytes, false});
            if (forced == cableResults.end()) continue;
            std::printf("%-8s %-8s %8lld %13.1f (%6.1f) %13.1f (%6.1f) %5.2f×\n", rate.c_str(),
                        paced ? "default" : "off", static_cast<long long>(bytes / 1024), stock.milliseconds,
                        stock.waits, forced->second.milliseconds, forced->second.waits,
                        stock.milliseconds / forced->second.milliseconds);
        }
    }
    return 0;
}
