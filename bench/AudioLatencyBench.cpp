// Sound latency between two machines: from the moment a burst's first sample
// is played on the sending machine's sound server (20 ms of 1 kHz every
// 500 ms, played there as any application plays) to its onset on the
// monitor of the receiving machine's speakers ("casse"). Both ends are dated
// from their stream's timing info on one CLOCK_MONOTONIC, in this process.
//
// Ours: the two orvanto processes on two simulated machines joined by a
// Thunderbolt cable, each with its sound server (DueOrvanto), paired and
// extended as their users do it, the sender's user having chosen to hear its
// sound on the receiver.
//
// Bare: then, on the same machines and cable, orvanto ended, the same stages
// without our engines: a libpulse
// record stream of the sending sink's monitor at 48 kHz, 240-frame datagrams
// over the cable, a libpulse playback stream on the receiving side
// prebuffered 60 ms.
//
// Floor: bursts and onsets on the receiving server alone, what the dating
// itself reads (about half a millisecond here).
//
// One table: median, p99, bursts measured and lost, counted after a start
// wait. Targets (reported, never asserted): ours within 15 ms of bare at the
// median and 30 ms at p99.
//
//   sudo build/default/bench/AudioLatencyBench [seconds per run, default 30]

#include "AudioLatencyBenchPulse.hpp"
#include "Misure.hpp"
#include "support/DueOrvanto.hpp"
#include "support/PresaNelLato.hpp"
#include "support/SceltaAltroMac.hpp"
#include "support/TwoMachines.hpp"

#include <csignal>
#include <iostream>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace orvanto;
using namespace orvanto::latenzaAudio;

namespace {

constexpr auto attesaIniziale = 3s;
// Bursts played in the last moments may still be on their way.
constexpr auto coda = 1s;
// A burst's onset counts from just before it was dated played (the two
// datings are each a fraction of a millisecond off) to 400 ms after.
constexpr std::int64_t primaNs = 20'000'000;
constexpr std::int64_t dopoNs = 400'000'000;

struct Cifre {
    std::string cosa;
    std::optional<std::string> saltata;
    std::vector<double> ritardiMs;
    std::size_t persi = 0;
};

// Bursts played between `da` and `a`, each matched with the first onset of
// its window.
void conta(Cifre& cifre, const std::vector<std::int64_t>& suonate, const std::vector<std::int64_t>& attacchi,
           std::int64_t da, std::int64_t a) {
    for (const std::int64_t suonata : suonate) {
        if (suonata < da || suonata > a) continue;
        const auto trovato = std::lower_bound(attacchi.begin(), attacchi.end(), suonata - primaNs);
        if (trovato == attacchi.end() || *trovato > suonata + dopoNs) {
            ++cifre.persi;
            continue;
        }
        cifre.ritardiMs.push_back(static_cast<double>(*trovato - suonata) / 1e6);
    }
}

// Bursts on the sending server, onsets on the receiving speakers' monitor,
// for the run's length; `cifre.saltata` says why not.
void misura(Cifre& cifre, const ServerSuono& mittente, const ServerSuono& ricevente, std::chrono::seconds durata) {
    Attacchi attacchi(ricevente, "casse.monitor");
    if (!attacchi.pronto()) {
        cifre.saltata = "the receiving monitor cannot be recorded";
        return;
    }
    Raffiche raffiche(mittente);
    if (!raffiche.avvia()) {
        cifre.saltata = "the bursts cannot be played";
        return;
    }
    const std::int64_t inizio = adesso();
    std::this_thread::sleep_for(attesaIniziale + durata + coda);
    const std::int64_t fine = adesso();
    conta(cifre, raffiche.suonate(), attacchi.attacchi(),
          inizio + std::chrono::nanoseconds(attesaIniziale).count(), fine - std::chrono::nanoseconds(coda).count());
}

Cifre nostra(DueOrvanto& due, std::chrono::seconds durata) {
    Cifre cifre{"ours", std::nullopt, {}, 0};
    constexpr const char* codice = "6A1C0F3E-52D4-4B7A-9E21-C0FFEE5A11D0";
    scegliAltroMac(due.machines().folder() / "A" / "config", codice);
    due.startOrvanto(due.b(), {std::string("ORVANTO_CODICE_SCHERMO=") + codice});
    due.startOrvanto(due.a());
    if (const auto estesa = due.pairAndExtend(); !estesa) {
        cifre.saltata = "the two machines did not pair and extend: " + std::string(estesa.message());
        return cifre;
    }
    MachineProcess& b = *due.orvanto(due.b());
    if (!TwoMachines::waitUntil([&] { return b.log().find("🔊 Audio: arriva dall'altro Mac") != std::string::npos; },
                                30s)) {
        cifre.saltata = "no sound arrived on the receiver; logs kept in " + due.keep().string();
        return cifre;
    }
    ServerSuono mittente(due.machines().sender().sound->server());
    ServerSuono ricevente(due.machines().receiver().sound->server());
    if (!mittente.pronto() || !ricevente.pronto()) cifre.saltata = "a sound server does not answer";
    else misura(cifre, mittente, ricevente, durata);
    return cifre;
}

Cifre nuda(TwoMachines& macchine, std::chrono::seconds durata) {
    Cifre cifre{"bare", std::nullopt, {}, 0};
    ServerSuono mittente(macchine.sender().sound->server());
    ServerSuono ricevente(macchine.receiver().sound->server());
    if (!mittente.pronto() || !ricevente.pronto()) {
        cifre.saltata = "a sound server does not answer";
        return cifre;
    }
    // The two ends of the cable, each made in its side's network.
    const int invio = socketInNetworkOf(macchine.sender().inside, AF_INET, SOCK_DGRAM);
    const int arrivo = socketInNetworkOf(macchine.receiver().inside, AF_INET, SOCK_DGRAM);
    sockaddr_in qui{};
    qui.sin_family = AF_INET;
    ::inet_pton(AF_INET, macchine.receiver().address.c_str(), &qui.sin_addr);
    socklen_t lunghezza = sizeof qui;
    if (invio < 0 || arrivo < 0 || ::bind(arrivo, reinterpret_cast<sockaddr*>(&qui), sizeof qui) != 0 ||
        ::getsockname(arrivo, reinterpret_cast<sockaddr*>(&qui), &lunghezza) != 0 ||
        ::connect(invio, reinterpret_cast<sockaddr*>(&qui), sizeof qui) != 0) {
        cifre.saltata = "no datagram sockets on the cable";
    } else {
        CatenaNuda catena(mittente, ricevente, "casse.monitor", invio, arrivo);
        if (catena.pronta()) misura(cifre, mittente, ricevente, durata);
        else cifre.saltata = "the bare chain's streams do not start";
    }
    if (invio >= 0) ::close(invio);
    if (arrivo >= 0) ::close(arrivo);
    return cifre;
}

// Bursts and onsets on the receiving server alone: what the dating itself
// reads, the floor under both rows.
Cifre fondo(TwoMachines& macchine, std::chrono::seconds durata) {
    Cifre cifre{"floor", std::nullopt, {}, 0};
    ServerSuono ricevente(macchine.receiver().sound->server());
    if (ricevente.pronto()) misura(cifre, ricevente, ricevente, durata);
    else cifre.saltata = "the receiving sound server does not answer";
    return cifre;
}

void stampa(const Cifre& c) {
    if (c.saltata) {
        std::printf("%-6s   skipped: %s\n", c.cosa.c_str(), c.saltata->c_str());
        return;
    }
    if (c.ritardiMs.empty()) {
        std::printf("%-6s %12s %12s %8zu %6zu\n", c.cosa.c_str(), "-", "-", c.ritardiMs.size(), c.persi);
        return;
    }
    const Misure m = misure(c.ritardiMs);
    std::printf("%-6s %12.1f %12.1f %8zu %6zu\n", c.cosa.c_str(), m.mediana, m.p99, c.ritardiMs.size(), c.persi);
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds durata(argc > 1 ? std::max(5, std::atoi(argv[1])) : 30);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<Cifre> tutte;
    {
        DueOrvanto due(ORVANTO_SOURCE_DIR, true);
        if (due.ready()) {
            tutte.push_back(nostra(due, durata));
            for (SideDesktop* lato : {&due.a(), &due.b()})
                if (MachineProcess* orvanto = due.orvanto(*lato)) {
                    orvanto->signal(SIGTERM);
                    orvanto->exitWithin(20s);
                }
            tutte.push_back(nuda(due.machines(), durata));
            tutte.push_back(fondo(due.machines(), durata));
        } else {
            for (const char* cosa : {"ours", "bare", "floor"}) tutte.push_back({cosa, due.failure(), {}, 0});
        }
    }
    std::printf("\nSound latency between two machines, 20 ms of 1 kHz every 500 ms, %lld s per run after a %lld s "
                "start wait\n",
                static_cast<long long>(durata.count()), static_cast<long long>(attesaIniziale.count()));
    std::printf("%-6s %12s %12s %8s %6s\n", "", "median ms", "p99 ms", "bursts", "lost");
    for (const Cifre& c : tutte) stampa(c);
    if (!tutte[0].saltata && !tutte[1].saltata && !tutte[0].ritardiMs.empty() && !tutte[1].ritardiMs.empty()) {
        const Misure nostre = misure(tutte[0].ritardiMs), nude = misure(tutte[1].ritardiMs);
        std::printf("targets (not asserted): median <= bare + 15 ms: %s (%+.1f ms); p99 <= bare + 30 ms: %s (%+.1f ms)\n",
                    nostre.mediana <= nude.mediana + 15 ? "met" : "MISSED", nostre.mediana - nude.mediana,
                    nostre.p99 <= nude.p99 + 30 ? "met" : "MISSED", nostre.p99 - nude.p99);
    } else {
        std::printf("targets (not asserted): median <= bare + 15 ms, p99 <= bare + 30 ms\n");
    }
    return 0;
}
