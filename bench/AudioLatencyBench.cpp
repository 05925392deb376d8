// Sound latency between two machines: from the moment a burst's first sample
// is played on the sending machine's sound server (20 ms of 1 kHz every
// 500 ms, played there as any application plays: the mouth) to its onset on
// the monitor of the receiving machine's speakers ("casse": the ear). Both
// ends are dated from their stream's timing info on one CLOCK_MONOTONIC, in
// this process.
//
// Ours: the two orvanto processes on two simulated machines joined by a
// Thunderbolt cable, each with its sound server (DueOrvanto), paired and
// extended as their users do it, the sender's user having chosen to hear its
// sound on the receiver.
//
// Bare: then, on the same machines and cable, orvanto ended, the fast chain
// a user builds by hand: parecord --latency-msec=5 of the sending sink's
// monitor, 10 ms datagrams over the cable, pacat --latency-msec=10 on the
// receiving side; the mouth and ear streams started before it. It is measured
// at the latency it asked: started again until pacat's queue (its stream, its
// sink and the pipe into it) reads 10 ms and a datagram, and again whenever
// the queue grows past that in the run, the restart's span uncounted.
//
// Floor: bursts and onsets on the receiving server alone, what the dating
// itself reads (about half a millisecond here).
//
// One table: median, p99, bursts measured, lost and broken (a gap inside
// the 20 ms), counted after a start wait. Then the stages of each chain as
// the servers and the receiver's log tell them during the same run, beside
// the median: what ours adds is read there. Target (reported, never
// asserted): ours within 10 ms of bare at the median, with no more lost or
// broken bursts.
//
// What bounds it: the two servers' null sinks run on this machine's clock,
// so neither chain sees drift; the mouth and the ear are ordinary streams
// (40 ms and 5 ms asked), the same for both chains, so what differs between
// the rows is the chains alone. On a loaded machine without real-time
// priority the servers' and orvanto's audio threads are late by tens of ms
// at times: the medians move from run to run, so runs are repeated.
//
//   sudo build/default/bench/AudioLatencyBench [seconds per run, default 30]

#include "AudioLatencyBenchPulse.hpp"
#include "Misure.hpp"
#include "support/DueOrvanto.hpp"
#include "support/PresaNelLato.hpp"
#include "support/SceltaAltroMac.hpp"
#include "support/TwoMachines.hpp"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// One stage's readings over a run, in ms; empty when it was never seen.
struct Stadio {
    std::vector<double> letture;
    std::optional<double> mediana() const {
        if (letture.empty()) return std::nullopt;
        return misure(letture).mediana;
    }
};

struct Stadi {
    Stadio cattura;
    Stadio giro;
    Stadio riproduzione;
    std::optional<std::string> cuscinetto; // "target (fill)", from the receiver's log
};

struct Cifre {
    std::string cosa;
    std::optional<std::string> saltata;
    std::vector<double> ritardiMs;
    std::size_t persi = 0;
    std::size_t rotti = 0;
    Stadi stadi;
    // The bare chain: its starts, and the spans (CLOCK_MONOTONIC ns) of the
    // restarts made when its queue outgrew what it asked, left uncounted.
    int avvii = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> fuori;
};

// Bursts played between `da` and `a`, each matched with the first onset of
// its window.
void conta(Cifre& cifre, const std::vector<std::int64_t>& suonate, const Attacchi& ascolto, std::int64_t da,
           std::int64_t a) {
    const std::vector<std::int64_t> attacchi = ascolto.attacchi();
    const std::vector<std::int64_t> rotti = ascolto.rotti();
    for (const std::int64_t suonata : suonate) {
        if (suonata < da || suonata > a) continue;
        if (std::any_of(cifre.fuori.begin(), cifre.fuori.end(),
                        [&](const auto& f) { return suonata >= f.first && suonata <= f.second; }))
            continue;
        const auto trovato = std::lower_bound(attacchi.begin(), attacchi.end(), suonata - primaNs);
        if (trovato == attacchi.end() || *trovato > suonata + dopoNs) {
            ++cifre.persi;
            continue;
        }
        if (std::binary_search(rotti.begin(), rotti.end(), *trovato)) ++cifre.rotti;
        cifre.ritardiMs.push_back(static_cast<double>(*trovato - suonata) / 1e6);
    }
}

// What a chain's stages are as the servers say, read every second of a run.
using LeggiStadi = std::function<void(Stadi&)>;

// The ear and the mouth first, then the chain `avvia` makes (false: its
// reason in `cifre.saltata`), then the run: bursts on the sending server,
// onsets on the receiving speakers' monitor.
void misura(Cifre& cifre, const ServerSuono& mittente, const ServerSuono& ricevente, std::chrono::seconds durata,
            const std::function<bool()>& avvia = [] { return true; }, const LeggiStadi& leggi = {}) {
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
    if (!avvia()) return;
    const std::int64_t inizio = adesso();
    const auto fine = std::chrono::steady_clock::now() + attesaIniziale + durata + coda;
    std::this_thread::sleep_for(attesaIniziale);
    while (std::chrono::steady_clock::now() < fine) {
        if (leggi) leggi(cifre.stadi);
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(1s, fine - std::chrono::steady_clock::now()));
    }
    conta(cifre, raffiche.suonate(), attacchi, inizio + std::chrono::nanoseconds(attesaIniziale).count(),
          adesso() - std::chrono::nanoseconds(coda).count());
}

void aggiungi(Stadio& stadio, const std::optional<Ritardo>& ritardo) {
    if (ritardo) stadio.letture.push_back(ritardo->totaleMs());
}

// The last "bersaglio B ms, riempimento F ms, vuoti U" of the receiver's statistics line.
std::optional<std::string> cuscinettoDalLog(const std::string& log) {
    const auto dove = log.rfind("bersaglio ");
    if (dove == std::string::npos) return std::nullopt;
    const auto fine = log.find(';', dove);
    if (fine == std::string::npos) return std::nullopt;
    return log.substr(dove, fine - dove);
}

Cifre nostra(DueOrvanto& due, std::chrono::seconds durata) {
    Cifre cifre{"ours", std::nullopt, {}, 0, 0, {}, 0, {}};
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
    if (!mittente.pronto() || !ricevente.pronto()) {
        cifre.saltata = "a sound server does not answer";
        return cifre;
    }
    misura(cifre, mittente, ricevente, durata, [] { return true; }, [&](Stadi& stadi) {
        const Flussi qui(mittente), la(ricevente);
        aggiungi(stadi.cattura, qui.registrazione("Orvanto: suono del sistema"));
        aggiungi(stadi.giro, qui.giro("Orvanto"));
        aggiungi(stadi.riproduzione, la.riproduzione("Orvanto: suono dell'altro computer"));
    });
    cifre.stadi.cuscinetto = cuscinettoDalLog(b.log());
    std::printf("the two machines' logs: %s\n", due.keep().c_str());
    return cifre;
}

// pacat keeps whatever queue it builds, at its start or when a late turn of
// its own or of its server ran it dry (both sinks run on this machine's
// clock: nothing drains it). The bare chain is measured at what it asked:
// started again, at most six times, until its queue reads 10 ms plus one
// datagram in flight, and during the run started again whenever two
// readings in a row read more, the restart's span left uncounted.
constexpr double codaNudaMassimaMs = 10 + 10;
constexpr int avviiNudiIniziali = 6;

// The median of ten readings of pacat's queue a tenth of a second apart,
// after 1.5 s of play.
std::optional<double> codaAssestata(const CatenaNuda& catena) {
    std::this_thread::sleep_for(1500ms);
    std::vector<double> letture;
    for (int i = 0; i < 10; ++i) {
        if (const auto coda = catena.codaMs()) letture.push_back(*coda);
        std::this_thread::sleep_for(100ms);
    }
    if (letture.empty()) return std::nullopt;
    return misure(letture).mediana;
}

Cifre nuda(TwoMachines& macchine, std::chrono::seconds durata) {
    Cifre cifre{"bare", std::nullopt, {}, 0, 0, {}, 0, {}};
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
        std::optional<CatenaNuda> catena;
        // Starts the chain until its queue settles; false when it does not start.
        const auto avviaAssestata = [&](int volte) {
            for (int volta = 0; volta < volte; ++volta) {
                catena.reset();
                catena.emplace(mittente, macchine.sender().sound->clientEnvironment(), ricevente,
                               macchine.receiver().sound->clientEnvironment(), "casse.monitor", invio, arrivo);
                ++cifre.avvii;
                if (!catena->pronta()) return false;
                if (const auto coda = codaAssestata(*catena); coda && *coda <= codaNudaMassimaMs) break;
            }
            return true;
        };
        std::int64_t ultimaBuona = 0;
        bool cresciuta = false;
        misura(cifre, mittente, ricevente, durata,
               [&] {
                   ultimaBuona = adesso();
                   if (avviaAssestata(avviiNudiIniziali)) return true;
                   cifre.saltata = "parecord and pacat do not start";
                   return false;
               },
               [&](Stadi& stadi) {
                   if (!catena) return;
                   const auto coda = catena->codaMs();
                   if (coda && *coda > codaNudaMassimaMs && cresciuta) {
                       const std::int64_t da = ultimaBuona;
                       if (!avviaAssestata(1)) catena.reset();
                       ultimaBuona = adesso();
                       cifre.fuori.emplace_back(da, ultimaBuona);
                       cresciuta = false;
                       return;
                   }
                   cresciuta = coda && *coda > codaNudaMassimaMs;
                   if (!cresciuta) ultimaBuona = adesso();
                   aggiungi(stadi.cattura, Flussi(mittente).registrazione(CatenaNuda::ascolto));
                   if (coda) stadi.riproduzione.letture.push_back(*coda);
               });
    }
    if (invio >= 0) ::close(invio);
    if (arrivo >= 0) ::close(arrivo);
    return cifre;
}

// Bursts and onsets on the receiving server alone: what the dating itself
// reads, the floor under both rows.
Cifre fondo(TwoMachines& macchine, std::chrono::seconds durata) {
    Cifre cifre{"floor", std::nullopt, {}, 0, 0, {}, 0, {}};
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
        std::printf("%-6s %12s %12s %8zu %6zu %7zu\n", c.cosa.c_str(), "-", "-", c.ritardiMs.size(), c.persi, c.rotti);
        return;
    }
    const Misure m = misure(c.ritardiMs);
    std::printf("%-6s %12.1f %12.1f %8zu %6zu %7zu\n", c.cosa.c_str(), m.mediana, m.p99, c.ritardiMs.size(), c.persi,
                c.rotti);
}

std::string ms(const std::optional<double>& v) {
    if (!v) return "-";
    char testo[32];
    std::snprintf(testo, sizeof testo, "%.1f", *v);
    return testo;
}

// Each stage of the two chains beside their medians; the rest is the median
// less the stages the servers and the log tell (so: sending, the cable, the
// mouth's and the ear's own dating).
void stampaStadi(const Cifre& nostre, const Cifre& nude) {
    const auto mediana = [](const Cifre& c) -> std::optional<double> {
        if (c.saltata || c.ritardiMs.empty()) return std::nullopt;
        return misure(c.ritardiMs).mediana;
    };
    const auto resto = [&](const Cifre& c, std::optional<double> invio, std::optional<double> cuscinetto) {
        const auto m = mediana(c);
        const auto cattura = c.stadi.cattura.mediana(), riproduzione = c.stadi.riproduzione.mediana();
        if (!m || !cattura || !riproduzione) return std::optional<double>();
        return std::optional<double>(*m - *cattura - invio.value_or(0) - cuscinetto.value_or(0) - *riproduzione);
    };
    // The jitter buffer's figure is its target; its smoothed fill is what holds the sound.
    std::optional<double> riempimento;
    if (nostre.stadi.cuscinetto) {
        const auto dove = nostre.stadi.cuscinetto->find("riempimento ");
        if (dove != std::string::npos) riempimento = std::atof(nostre.stadi.cuscinetto->c_str() + dove + 12);
    }
    std::printf("\nStages, medians of a reading each second (ms)\n");
    std::printf("%-52s %10s %10s\n", "", "ours", "bare");
    std::printf("%-52s %10s %10s\n", "capture fragment (record stream + its source's blocks)", ms(nostre.stadi.cattura.mediana()).c_str(),
                ms(nude.stadi.cattura.mediana()).c_str());
    std::printf("%-52s %10s %10s\n", "send (packets cut every / datagrams of)", "5.0", "10.0");
    std::printf("%-52s %10s %10s\n", "jitter buffer fill", ms(riempimento).c_str(), "-");
    std::printf("%-52s %10s %10s\n", "playback queue (stream + sink; bare: + pipe to pacat)",
                ms(nostre.stadi.riproduzione.mediana()).c_str(), ms(nude.stadi.riproduzione.mediana()).c_str());
    std::printf("%-52s %10s %10s\n", "loopback on the sending machine (not on the path)",
                nostre.stadi.giro.letture.empty() ? "unloaded" : ms(nostre.stadi.giro.mediana()).c_str(), "-");
    std::printf("%-52s %10s %10s\n", "rest: sending, the cable, the two datings",
                ms(resto(nostre, std::nullopt, riempimento)).c_str(), ms(resto(nude, std::nullopt, std::nullopt)).c_str());
    std::printf("%-52s %10s %10s\n", "mouth to ear, median", ms(mediana(nostre)).c_str(), ms(mediana(nude)).c_str());
    if (nude.avvii > 0) {
        double fuoriS = 0;
        for (const auto& [da, a] : nude.fuori) fuoriS += static_cast<double>(a - da) / 1e9;
        std::printf("bare chain: %d start(s) for pacat's queue (stream, sink, pipe) to read at most %.0f ms; %zu "
                    "restart(s) in the run when it grew, %.1f s left uncounted\n",
                    nude.avvii, codaNudaMassimaMs, nude.fuori.size(), fuoriS);
    }
    std::printf("jitter buffer, the receiver's last statistics: %s\n",
                nostre.stadi.cuscinetto ? nostre.stadi.cuscinetto->c_str() : "none yet (a run of 30 s or more logs one)");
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
            for (const char* cosa : {"ours", "bare", "floor"}) tutte.push_back({cosa, due.failure(), {}, 0, 0, {}, 0, {}});
        }
    }
    std::printf("\nSound latency between two machines, 20 ms of 1 kHz every 500 ms, %lld s per run after a %lld s "
                "start wait\n",
                static_cast<long long>(durata.count()), static_cast<long long>(attesaIniziale.count()));
    std::printf("%-6s %12s %12s %8s %6s %7s\n", "", "median ms", "p99 ms", "bursts", "lost", "broken");
    for (const Cifre& c : tutte) stampa(c);
    stampaStadi(tutte[0], tutte[1]);
    if (!tutte[0].saltata && !tutte[1].saltata && !tutte[0].ritardiMs.empty() && !tutte[1].ritardiMs.empty()) {
        const Misure nostre = misure(tutte[0].ritardiMs), nude = misure(tutte[1].ritardiMs);
        const bool pochi = tutte[0].persi + tutte[0].rotti <= tutte[1].persi + tutte[1].rotti;
        std::printf("target (not asserted): median <= bare + 10 ms: %s (%+.1f ms); no more lost or broken bursts "
                    "than bare: %s (%zu against %zu)\n",
                    nostre.mediana <= nude.mediana + 10 ? "met" : "MISSED", nostre.mediana - nude.mediana,
                    pochi ? "met" : "MISSED", tutte[0].persi + tutte[0].rotti, tutte[1].persi + tutte[1].rotti);
    } else {
        std::printf("target (not asserted): median <= bare + 10 ms, no more lost or broken bursts than bare\n");
    }
    return 0;
}
