// First picture: how long a user waits, once the screen's side says yes, for
// the extended screen's first picture on that side, beside the direct start
// of both roles.
//
// Paired: two orvanto processes on two simulated machines (DueOrvanto), as
// their users start them. Timed from the click on «Consenti sempre» (the
// first pairing), then from the click on the arrival bar's «Accetta ora» (a
// remembered yes, after each stop), to the first of the sender's painted
// frames read on the screen's X server. Direct: the receiver started with
// ORVANTO_ROLE=receiver and ready ("In attesa pacchetti dal Sender"), then
// the sender with ORVANTO_ROLE=sender; timed from the sender's start.
//
// A painter numbers frames on the sender's new output from the moment it
// turns on (polled every 10 ms), so a measure also holds the painter's first
// frame after the output; the time to the output is printed beside it.
// Medians are printed, never asserted, with the machine's load.
//
//   sudo build/default/bench/PrimaImmagineBench [runs of each kind, default 3]

#include "support/DueOrvanto.hpp"
#include "support/PaintedFrames.hpp"
#include "support/TestPainter.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Misura {
    double uscitaMs = 0;   // to the sender's new output
    double immagineMs = 0; // to the first painted frame read on the screen's side
};

struct Riga {
    std::string cosa;
    std::vector<Misura> misure;
    std::string saltata;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string carico() {
    std::ifstream loadavg("/proc/loadavg");
    std::string uno, cinque;
    loadavg >> uno >> cinque;
    return uno + " " + cinque;
}

// From `inizio` to the first painted frame read on B's screen; none when it
// does not come within a minute.
std::optional<Misura> primaImmagine(DueOrvanto& due, Clock::time_point inizio) {
    const std::string schermoA = due.machines().sender().display->name();
    const PixelRect schermoB = due.b().screen().screen();
    std::unique_ptr<TestPainter> pittore;
    PixelRect uscita;
    Misura misura;
    for (const auto fine = inizio + 60s; Clock::now() < fine;) {
        if (!pittore) {
            for (const auto& [nome, rect] : litOutputs(schermoA))
                if (nome != "DUMMY0") uscita = rect;
            if (uscita.width == 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            misura.uscitaMs = ms(Clock::now() - inizio);
            pittore = std::make_unique<TestPainter>(schermoA, uscita);
            if (!pittore->ready()) return std::nullopt;
            pittore->start(30);
        }
        const Picture visto = due.b().screen().grab(schermoB);
        const auto numero = visto.empty() ? std::nullopt : FrameStrip::read(visto, schermoB, uscita.height);
        if (numero && pittore->painted().count(*numero)) {
            misura.immagineMs = ms(Clock::now() - inizio);
            return misura;
        }
    }
    return std::nullopt;
}

bool spento(DueOrvanto& due) {
    const std::string schermoA = due.machines().sender().display->name();
    return TwoMachines::waitUntil([&] { return litOutputs(schermoA).size() == 1; }, 20s);
}

void accoppiati(int volte, Riga& prima, Riga& ricordato) {
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    if (!due.ready()) {
        prima.saltata = ricordato.saltata = due.failure();
        return;
    }
    if (auto chiesto = due.askForDigits(); !chiesto) {
        prima.saltata = ricordato.saltata = chiesto.message();
        return;
    }
    if (!due.b().press(DueOrvanto::screenWindow(), L10n::text("pc.pair.always"), 5s)) {
        prima.saltata = ricordato.saltata = "no «Consenti sempre» on B";
        return;
    }
    if (const auto m = primaImmagine(due, Clock::now())) prima.misure.push_back(*m);
    for (int i = 0; i < volte; ++i) {
        if (!due.stop(due.a()) || !spento(due)) {
            ricordato.saltata = "the session did not stop";
            return;
        }
        if (!due.extend()) {
            ricordato.saltata = "no «Estendi» on A";
            return;
        }
        const auto barra = due.b().reader().waitFor(L10n::text("sc.arrivo.ora"), AccessibleNode::pushButton, 15s);
        if (!barra) {
            ricordato.saltata = "no arrival bar on B";
            return;
        }
        due.b().click(*barra);
        if (const auto m = primaImmagine(due, Clock::now())) ricordato.misure.push_back(*m);
    }
    std::printf("paired runs' logs kept in %s\n", due.keep().c_str());
}

void diretti(int volte, Riga& diretto) {
    for (int i = 0; i < volte; ++i) {
        DueOrvanto due(ORVANTO_SOURCE_DIR);
        if (!due.ready()) {
            diretto.saltata = due.failure();
            return;
        }
        MachineProcess& ricevitore = due.startOrvanto(due.b(), {"ORVANTO_ROLE=receiver"});
        if (!TwoMachines::waitUntil(
                [&] { return ricevitore.log().find("In attesa pacchetti dal Sender") != std::string::npos; }, 30s)) {
            diretto.saltata = "the receiver did not get ready";
            return;
        }
        const auto inizio = Clock::now();
        due.startOrvanto(due.a(), {"ORVANTO_ROLE=sender"});
        if (const auto m = primaImmagine(due, inizio)) diretto.misure.push_back(*m);
    }
}

double mediana(std::vector<double> valori) {
    std::nth_element(valori.begin(), valori.begin() + static_cast<long>(valori.size() / 2), valori.end());
    return valori[valori.size() / 2];
}

void stampa(const Riga& riga, int attese) {
    if (!riga.saltata.empty()) {
        std::printf("skipped: %s: %s\n", riga.cosa.c_str(), riga.saltata.c_str());
        return;
    }
    if (riga.misure.empty()) {
        std::printf("no picture in %d run(s): %s\n", attese, riga.cosa.c_str());
        return;
    }
    std::vector<double> uscite, immagini;
    for (const auto& m : riga.misure) {
        uscite.push_back(m.uscitaMs);
        immagini.push_back(m.immagineMs);
    }
    std::printf("%10.0f %12.0f %6zu/%d  %s\n", mediana(uscite), mediana(immagini), riga.misure.size(), attese,
                riga.cosa.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int volte = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::setenv("LANG", "en_GB.UTF-8", 1);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string caricoPrima = carico();
    Riga prima{"paired, from «Consenti sempre»", {}, {}};
    Riga ricordato{"paired, from «Accetta ora» (remembered)", {}, {}};
    Riga diretto{"ORVANTO_ROLE, from the sender's start", {}, {}};
    accoppiati(volte, prima, ricordato);
    diretti(volte, diretto);
    std::printf("load (1 min, 5 min): %s before, %s after\n", caricoPrima.c_str(), carico().c_str());
    std::printf("%10s %12s %8s  %s\n", "to output", "to picture", "runs", "(median ms)");
    stampa(prima, 1);
    stampa(ricordato, volte);
    stampa(diretto, volte);
}
