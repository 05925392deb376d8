// What the frame timeline costs the frame path while ORVANTO_TRACE is unset,
// side by side in one run: a loop that does nothing, a frame stage's stamp
// (tracciaFotogramma) and a datagram's (tracciaDatagramma, on a real framed
// datagram) with tracing off, and the same stamps into a ring, as they cost
// with tracing on. Then the cost per frame (the stages both processes stamp)
// and per datagram (one check where it leaves, one where it arrives) with
// tracing off, against the time a 60 fps frame and a datagram on loopback
// take (a frame's period; SenderBench's bare sendto, about 5 µs).
//
// Bounded by the loop itself: the empty loop's time is printed, and a stamp
// that costs no more than it costs nothing measurable.
//
//   build/default/bench/TracciaSpentaBench
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/stream/TracciaDatagramma.hpp"
#include "sender/pipeline/PacketFramer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace orvanto;

namespace {

using Tappa = TracciaFotogrammi::Tappa;

// Each frame's stamps over both processes: six before framing and the link
// on the sender, six after reassembly on the receiver.
constexpr int stampsPerFrame = 13;
// One check where a datagram leaves and one where it arrives.
constexpr int checksPerDatagram = 2;

// The middle one of a frame's three datagrams.
std::vector<std::uint8_t> aDatagram() {
    std::vector<std::vector<std::uint8_t>> datagrams;
    PacketFramer framer;
    framer.packetHandler = [&](PacketFramer::Datagram datagram, std::uint32_t, bool) {
        datagrams.push_back(std::move(datagram));
    };
    framer.packetize(std::vector<std::uint8_t>(1400 * 3, 0x42), false);
    return datagrams.at(1);
}

void Nothing(benchmark::State& state) {
    std::uint32_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(++n);
}

void FrameStampOff(benchmark::State& state) {
    std::uint32_t n = 0;
    for (auto _ : state) {
        tracciaFotogramma(Tappa::catturato, ++n);
        benchmark::DoNotOptimize(n);
    }
}

void DatagramStampOff(benchmark::State& state) {
    const auto datagram = aDatagram();
    for (auto _ : state) {
        tracciaDatagramma(datagram, Tappa::primoInviato, Tappa::ultimoInviato);
        benchmark::ClobberMemory();
    }
}

void FrameStampOn(benchmark::State& state) {
    TracciaFotogrammi ring("/dev/null", 1 << 12);
    std::uint32_t n = 0;
    for (auto _ : state) ring.timbra(Tappa::catturato, ++n);
}

BENCHMARK(Nothing);
BENCHMARK(FrameStampOff);
BENCHMARK(DatagramStampOff);
BENCHMARK(FrameStampOn);

// Keeps each benchmark's time per iteration for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) ns[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> ns;
};

} // namespace

int main(int argc, char** argv) {
    ::unsetenv("ORVANTO_TRACE");
    if (TracciaFotogrammi::delProcesso() != nullptr) {
        std::fprintf(stderr, "tracing is on: nothing to measure\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    const double empty = summary.ns["Nothing"];
    const double frame = summary.ns["FrameStampOff"];
    const double datagram = summary.ns["DatagramStampOff"];
    std::printf("\ntracing off: a stamp %.2f ns, a datagram's check %.2f ns (the empty loop %.2f ns)\n", frame,
                datagram, empty);
    std::printf("per frame, %d stamps: %.0f ns, %.5f %% of a 60 fps frame's 16.7 ms\n", stampsPerFrame,
                stampsPerFrame * frame, stampsPerFrame * frame / 16.7e6 * 100);
    std::printf("per datagram, %d checks: %.1f ns, %.3f %% of a loopback sendto's ~5 us\n", checksPerDatagram,
                checksPerDatagram * datagram, checksPerDatagram * datagram / 5000 * 100);
    benchmark::Shutdown();
    return 0;
}
