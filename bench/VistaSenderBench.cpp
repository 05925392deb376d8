// The screen view's sender as a phone or tablet watching this screen meets
// it: 30 frames a second at 16 Mb/s, a keyframe four times the size every
// 1.6 s, to a loopback sink, for 6 s. Beside it a bare sendto loop sends the
// same datagrams at the same rate. For each: datagrams a second and the
// sending thread's share of a core; then the gaps between the passes of a
// keyframe and the back-off waits, as measured at the send call. One run,
// printed, not asserted. Bounded by the loopback's sendto and the sink's
// reading, on whatever cores the machine gives it.
//
// Target: the sender's thread within 1.2x of the bare loop's CPU.
#include "PozzoUDP.hpp"
#include "control/vista/InvioSchermoDelMac.hpp"
#include "control/vista/RegoleInvioVista.hpp"
#include "foundation/stream/PacketHeader.hpp"

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono;

namespace {

constexpr int fps = 30;
constexpr int bitrate = 16'000'000;
constexpr int datagramma = 1400;
constexpr int keyframeOgni = 48; // frames: 1.6 s
constexpr auto durata = seconds(6);

CodaFotogrammiVista::Pacchetti fotogramma(std::uint32_t numero, bool keyframe) {
    const int byte = bitrate / 8 / fps * (keyframe ? 4 : 1);
    const int n = (byte + datagramma - 1) / datagramma;
    CodaFotogrammiVista::Pacchetti p;
    for (int i = 0; i < n; ++i) {
        const auto h = PacketHeader(numero, std::uint16_t(i), std::uint16_t(n), keyframe, i == n - 1, keyframe && i == 0).data();
        std::vector<std::uint8_t> d(h.begin(), h.end());
        d.resize(h.size() + datagramma, std::uint8_t(i));
        p.push_back(std::move(d));
    }
    return p;
}

// The CPU time of a thread of this process, by its kernel id.
double cpuDi(pid_t tid) {
    const clockid_t orologio = clockid_t((~unsigned(tid) << 3) | 6); // per-thread, scheduler time
    timespec t{};
    if (::clock_gettime(orologio, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The kernel id of the thread named `nome` (its first 15 characters).
pid_t threadChiamato(const std::string& nome) {
    DIR* d = ::opendir("/proc/self/task");
    pid_t trovato = 0;
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string c;
        std::getline(comm, c);
        if (c == nome.substr(0, 15)) trovato = pid_t(std::stoi(e->d_name));
    }
    if (d) ::closedir(d);
    return trovato;
}

struct Esito {
    double datagrammiAlSecondo;
    double quotaCore;
};

void stampa(const char* nome, const Esito& e) {
    std::printf("%-22s %10.0f datagrams/s   %5.1f %% of a core\n", nome, e.datagrammiAlSecondo, 100 * e.quotaCore);
}

// Sends each frame at its time, all its datagrams at once.
template <class Manda> void aRitmo(Manda manda) {
    const auto inizio = steady_clock::now();
    for (int i = 0; steady_clock::now() - inizio < durata; ++i) {
        manda(std::uint32_t(i), i % keyframeOgni == 0);
        std::this_thread::sleep_until(inizio + microseconds(1'000'000 / fps) * (i + 1));
    }
}

} // namespace

int main() {
    std::vector<CodaFotogrammiVista::Pacchetti> fotogrammi{fotogramma(0, false), fotogramma(1, true)};
    std::printf("frames of %zu datagrams, keyframes of %zu, every %d frames\n", fotogrammi[0].size(),
                fotogrammi[1].size(), keyframeOgni);

    // The sender.
    Esito invio{};
    std::vector<double> gap, attese;
    {
        Pozzo pozzo;
        std::mutex m;
        std::vector<steady_clock::time_point> invii;
        invii.reserve(2'000'000);
        InvioSchermoDelMac::Collaboratori c;
        c.suAttesa = [&](Clock::Duration d) {
            std::lock_guard g(m);
            attese.push_back(duration<double, std::milli>(d).count());
        };
        c.manda = [&](int fd, std::span<const std::uint8_t> d, const sockaddr_in& a) {
            const ssize_t n =
                ::sendto(fd, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            invii.push_back(steady_clock::now());
            return n;
        };
        auto s = InvioSchermoDelMac::crea("127.0.0.1", "127.0.0.1", pozzo.porta(), 10'000'000, bitrate, c);
        s->avvia();
        s->bandaAttuale();
        const pid_t tid = threadChiamato("orvanto.vista.invio");
        const double cpu0 = cpuDi(tid);
        const auto t0 = steady_clock::now();
        aRitmo([&](std::uint32_t n, bool k) { s->accoda(fotogrammi[k ? 1 : 0], k, n); });
        const auto misure = s->misure();
        const double secondi = duration<double>(steady_clock::now() - t0).count();
        invio = {(misure.pacchetti + misure.battiti) / secondi, (cpuDi(tid) - cpu0) / secondi};
        s->ferma();
        s->misure();
        std::printf("sender: %d datagrams, %d heartbeats, %d frames dropped, %d lost\n", misure.pacchetti,
                    misure.battiti, misure.fotogrammiScartati, misure.persi);
        for (std::size_t i = 1; i < invii.size(); ++i) {
            const double ms = duration<double, std::milli>(invii[i] - invii[i - 1]).count();
            if (ms > 1.0 && ms < 20.0) gap.push_back(ms);
        }
    }

    // The bare loop, on a thread of its own.
    Esito nudo{};
    {
        Pozzo pozzo;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        std::int64_t inviati = 0;
        double cpu = 0, secondi = 0;
        std::thread([&] {
            const pid_t tid = pid_t(::syscall(SYS_gettid));
            const double cpu0 = cpuDi(tid);
            const auto t0 = steady_clock::now();
            aRitmo([&](std::uint32_t, bool k) {
                for (const auto& d : fotogrammi[k ? 1 : 0]) {
                    ::sendto(fd, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&pozzo.indirizzo()),
                             sizeof(sockaddr_in));
                    ++inviati;
                }
            });
            secondi = duration<double>(steady_clock::now() - t0).count();
            cpu = cpuDi(tid) - cpu0;
        }).join();
        ::close(fd);
        nudo = {inviati / secondi, cpu / secondi};
    }

    stampa("InvioSchermoDelMac", invio);
    stampa("bare sendto loop", nudo);
    std::printf("CPU ratio: %.2fx (target: within 1.2x)\n", nudo.quotaCore > 0 ? invio.quotaCore / nudo.quotaCore : 0.0);
    const auto mediana = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("gaps between keyframe passes at the send call: %zu, median %.2f ms\n", gap.size(), mediana(gap));
    std::size_t ritmo = 0;
    std::vector<double> indietro;
    for (const double a : attese) {
        if (a == 1.5)
            ++ritmo;
        else
            indietro.push_back(a);
    }
    std::printf("waits asked: %zu pacing of 1.5 ms, %zu back-off", ritmo, indietro.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(indietro.size(), 8); ++i) std::printf(" %.0f", indietro[i]);
    std::printf(" ms\n");
    return 0;
}
