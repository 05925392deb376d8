// The audio sender's push, as the capture's real-time thread makes it: one
// 10 ms block (480 stereo frames at 48 kHz) at a time, five times faster
// than real time, while the 5 ms drain seals and sends on its own queue. For
// each push its time (median and worst), beside a plain copy of the same
// block into a buffer; and how many pushes met the drain holding the ring.
// One run, printed, not asserted.
//
// Target: a push takes a small fraction of the 10 ms it feeds, also at worst.
#include "audio/InvioAudio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvanto;

namespace {

constexpr int frames = 480;
constexpr int blocchi = 2'000;

struct Tempi {
    double mediana = 0;
    double peggiore = 0;
};

Tempi riassumi(std::vector<double> ns) {
    std::sort(ns.begin(), ns.end());
    return {ns[ns.size() / 2], ns.back()};
}

} // namespace

int main() {
    // Where the packets go: a socket nobody reads, the kernel drops the rest.
    const int pozzo = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(pozzo, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(pozzo, reinterpret_cast<sockaddr*>(&a), &n);

    auto invio = std::make_shared<InvioAudio>(Crypto::randomKey());
    invio->apri("127.0.0.1", ntohs(a.sin_port), std::nullopt);

    std::vector<float> sinistro(frames), destro(frames), copia(2 * frames);
    for (int i = 0; i < frames; ++i) {
        sinistro[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1'000 * i / 48'000.0));
        destro[i] = -sinistro[i];
    }
    std::vector<double> spinte, copie;
    spinte.reserve(blocchi);
    copie.reserve(blocchi);
    using Orologio = std::chrono::steady_clock;
    for (int b = 0; b < blocchi; ++b) {
        auto t0 = Orologio::now();
        invio->spingi(sinistro.data(), destro.data(), frames);
        auto t1 = Orologio::now();
        std::memcpy(copia.data(), sinistro.data(), frames * sizeof(float));
        std::memcpy(copia.data() + frames, destro.data(), frames * sizeof(float));
        auto t2 = Orologio::now();
        spinte.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        copie.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto conti = invio->conti();
    invio->chiudi();
    ::close(pozzo);

    const Tempi s = riassumi(spinte), c = riassumi(copie);
    std::printf("%-36s %12s %12s\n", "10 ms block, 480 stereo frames", "median ns", "worst ns");
    std::printf("%-36s %12.0f %12.0f\n", "InvioAudio::spingi (drain running)", s.mediana, s.peggiore);
    std::printf("%-36s %12.0f %12.0f\n", "plain copy of the block", c.mediana, c.peggiore);
    std::printf("packets sent %lld, pushes that met the drain %lld, frames dropped %lld\n",
                static_cast<long long>(conti.inviati), static_cast<long long>(conti.attesePerSerratura),
                static_cast<long long>(conti.campioniScartati));
    return 0;
}
