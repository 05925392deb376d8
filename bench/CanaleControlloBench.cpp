// A control link on loopback, measured in one run beside the bare socket:
//  - sealed 32-byte event records per second, from one channel's mandaEvento
//    to the other channel's delivery on the main queue (at most 200 records
//    in flight, as an input source never outruns the 256-entry queue; the
//    main thread both sends and takes the deliveries). Key records: the
//    receiving link folds a pointer move into one still waiting for the main
//    queue, so moves counted by their deliveries never all arrive;
//  - the round trip of one record echoed back by the other channel (median
//    and 99th percentile), beside a TCP ping-pong of 62-byte messages (the
//    size of a sealed record) with TCP_NODELAY between two threads.
// Targets: at least 100 000 records/s one way; a median round trip within
// 0.25 ms. Run by hand: build/default/bench/CanaleControlloBench

#include "Misure.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/TestControllo.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace orvanto::TestControllo;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

namespace {

// A run that stops says so and ends, rather than waiting for ever.
void arrivatiOFine(bool arrivati, const char* misura, int mandati, int consegnati) {
    if (arrivati) return;
    std::fprintf(stderr, "%s: %d records sent, %d delivered, then nothing: stopped\n", misura, mandati,
                 consegnati);
    std::exit(1);
}

std::shared_ptr<CanaleControllo> canale(int fd, std::shared_ptr<Cifratura> cifra) {
    return CanaleControllo::crea(fd, std::move(cifra), "banco", "00000000", {1440, 900}, std::nullopt);
}

double recordAlSecondo(int quanti) {
    auto [x, y] = coppiaTCP();
    Cifre cifre;
    auto a = canale(x, cifre.a);
    auto b = canale(y, cifre.b);
    int consegnati = 0;
    b->suMessaggio([&](const Contenuto&) { ++consegnati; });
    const auto inizio = Orologio::now();
    // Topped up to 200 in flight whenever half of them have arrived.
    for (int mandati = 0; mandati < quanti;) {
        for (const int fino = std::min(quanti, consegnati + 200); mandati < fino; ++mandati)
            a->mandaEvento(Messaggio{.tipo = TipoMessaggio::tasto, .x = static_cast<float>(mandati)});
        const int attesi = mandati - 100;
        arrivatiOFine(MainQueue::shared().runUntil([&] { return consegnati >= attesi; }, 10s), "one way",
                      mandati, consegnati);
    }
    arrivatiOFine(MainQueue::shared().runUntil([&] { return consegnati >= quanti; }, 10s), "one way", quanti,
                  consegnati);
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
    a->chiudi("fine");
    b->chiudi("fine");
    aspetta([] { return false; }, 50ms);
    return consegnati / secondi;
}

Misure giroCanale(int giri) {
    auto [x, y] = coppiaTCP();
    Cifre cifre;
    auto a = canale(x, cifre.a);
    auto b = canale(y, cifre.b);
    b->suMessaggio([b = b.get()](const Contenuto& c) {
        if (auto* m = std::get_if<Messaggio>(&c.caso)) b->mandaEvento(*m);
    });
    int tornati = 0;
    a->suMessaggio([&](const Contenuto&) { ++tornati; });
    std::vector<double> tempi;
    for (int i = 0; i < giri; ++i) {
        const auto inizio = Orologio::now();
        a->mandaEvento(Messaggio{.tipo = TipoMessaggio::tasto});
        arrivatiOFine(aspetta([&] { return tornati > i; }, 5s), "round trip", i + 1, tornati);
        tempi.push_back(std::chrono::duration<double, std::micro>(Orologio::now() - inizio).count());
    }
    a->chiudi("fine");
    b->chiudi("fine");
    aspetta([] { return false; }, 50ms);
    return misure(tempi);
}

Misure giroTCP(int giri) {
    auto [x, y] = coppiaTCP();
    std::thread eco([y = y, giri] {
        std::array<std::uint8_t, 62> m{};
        for (int i = 0; i < giri && Presa::leggiTutto(y, m); ++i)
            Presa::scriviTutto(y, m);
    });
    std::array<std::uint8_t, 62> m{};
    std::vector<double> tempi;
    for (int i = 0; i < giri; ++i) {
        const auto inizio = Orologio::now();
        Presa::scriviTutto(x, m);
        Presa::leggiTutto(x, m);
        tempi.push_back(std::chrono::duration<double, std::micro>(Orologio::now() - inizio).count());
    }
    eco.join();
    ::close(x);
    ::close(y);
    return misure(tempi);
}

} // namespace

int main() {
    MainQueue::shared(); // deliveries come to this thread
    const double record = recordAlSecondo(300000);
    const Misure canale = giroCanale(3000);
    const Misure tcp = giroTCP(3000);
    std::printf("one way: %.0f sealed records/s (target 100000: %s)\n", record,
                record >= 100000 ? "met" : "missed");
    std::printf("round trip, channel:  median %.1f us, p99 %.1f us (target median 250 us: %s)\n",
                canale.mediana, canale.p99, canale.mediana <= 250 ? "met" : "missed");
    std::printf("round trip, bare TCP: median %.1f us, p99 %.1f us\n", tcp.mediana, tcp.p99);
    std::printf("channel / bare TCP: median %.2fx, p99 %.2fx; margin over bare TCP at the median %.1f us\n",
                canale.mediana / tcp.mediana, canale.p99 / tcp.p99, canale.mediana - tcp.mediana);
    return 0;
}
