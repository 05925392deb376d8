// First picture: how long a user waits, once the screen's side says yes, for
// the extended screen's first picture on that side, beside the direct start
// of both roles, and where the wait goes.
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
// turns on (polled every 10 ms), so that the picture read is the stream's.
// Both processes trace their way (ORVANTO_TRACE), the bench stamps when each
// wait began and when it read the picture, and for each kind of start
// scripts/traccia --starts prints every step from the yes to the picture
// read: the sender told yes, its stream open, the receiver's first
// acknowledgement, the output on, its mode set, the first capture, the
// frames held back while the display settles (how many, and until the first
// admitted), the keyframe encoded, sent, decoded and drawn. Medians and
// spreads are printed, never asserted, with the machine's load; the traces
// and both sides' logs are kept.
//
//   sudo build/default/bench/PrimaImmagineBench [runs of each kind, default 3]

#include "foundation/TracciaFotogrammi.hpp"
#include "support/ChildProcess.hpp"
#include "support/DueOrvanto.hpp"
#include "support/PaintedFrames.hpp"
#include "support/TestPainter.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Tappa = TracciaFotogrammi::Tappa;

namespace {

// Nanoseconds on CLOCK_MONOTONIC, the traces' clock.
struct Attesa {
    std::int64_t inizio = 0;
    // The end of the read of B's screen that found the first painted frame:
    // at most one read after it was there.
    std::int64_t vista = 0;
};

struct Tipo {
    std::string cosa;
    std::string nome; // of its bench trace
    // The processes' traces of its starts.
    std::vector<std::filesystem::path> tracce;
    std::vector<Attesa> attese;
    int tentate = 0;
    std::string fermata;
};

std::string carico() {
    std::ifstream loadavg("/proc/loadavg");
    std::string uno, cinque;
    loadavg >> uno >> cinque;
    return uno + " " + cinque;
}

std::string traccia(const std::filesystem::path& file) { return "ORVANTO_TRACE=" + file.string(); }

// When, after `inizio`, the first painted frame is read on B's screen; none
// when it does not come within a minute.
std::optional<std::int64_t> primaImmagine(DueOrvanto& due, std::int64_t inizio) {
    const std::string schermoA = due.machines().sender().display->name();
    const PixelRect schermoB = due.b().screen().screen();
    std::unique_ptr<TestPainter> pittore;
    PixelRect uscita;
    for (const auto fine = inizio + std::chrono::nanoseconds(60s).count(); monotonicNanoseconds() < fine;) {
        if (!pittore) {
            for (const auto& [nome, rect] : litOutputs(schermoA))
                if (nome != "DUMMY0") uscita = rect;
            if (uscita.width == 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            pittore = std::make_unique<TestPainter>(schermoA, uscita);
            if (!pittore->ready()) return std::nullopt;
            pittore->start(30);
        }
        const Picture visto = due.b().screen().grab(schermoB);
        const std::int64_t vista = monotonicNanoseconds();
        const auto numero = visto.empty() ? std::nullopt : FrameStrip::read(visto, schermoB, uscita.height);
        if (numero && pittore->painted().count(*numero)) return vista;
    }
    return std::nullopt;
}

void misura(Tipo& tipo, DueOrvanto& due, std::int64_t inizio) {
    ++tipo.tentate;
    if (const auto vista = primaImmagine(due, inizio)) tipo.attese.push_back({inizio, *vista});
}

// A's output off, and B's receiver stopped since B's log held `primaDelloStop`
// bytes: asked again before that, B declines as busy.
bool spento(DueOrvanto& due, std::size_t primaDelloStop) {
    const std::string schermoA = due.machines().sender().display->name();
    MachineProcess& b = *due.orvanto(due.b());
    return TwoMachines::waitUntil([&] { return litOutputs(schermoA).size() == 1; }, 20s) &&
           TwoMachines::waitUntil(
               [&] { return b.log().find("Stopping Receiver engine", primaDelloStop) != std::string::npos; }, 20s);
}

// Ended as a user ends it, so that it writes its trace on the way out.
void termina(MachineProcess* processo) {
    if (!processo) return;
    processo->signal(SIGTERM);
    processo->exitWithin(20s);
}

void accoppiati(int volte, const std::filesystem::path& cartella, Tipo& prima, Tipo& ricordato) {
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    if (!due.ready()) {
        prima.fermata = ricordato.fermata = due.failure();
        return;
    }
    prima.tracce = ricordato.tracce = {cartella / "paired-A.trace", cartella / "paired-B.trace"};
    due.startOrvanto(due.a(), {traccia(prima.tracce[0])});
    due.startOrvanto(due.b(), {traccia(prima.tracce[1])});
    [&] {
        if (auto chiesto = due.askForDigits(); !chiesto) {
            prima.fermata = ricordato.fermata = chiesto.message();
            return;
        }
        if (!due.b().press(DueOrvanto::screenWindow(), L10n::text("pc.pair.always"), 5s)) {
            prima.fermata = ricordato.fermata = "no «Consenti sempre» on B";
            return;
        }
        misura(prima, due, monotonicNanoseconds());
        for (int i = 0; i < volte; ++i) {
            const std::size_t primaDelloStop = due.orvanto(due.b())->log().size();
            if (!due.stop(due.a()) || !spento(due, primaDelloStop)) {
                ricordato.fermata = "the session did not stop";
                return;
            }
            if (!due.extend()) {
                ricordato.fermata = "no «Estendi» on A";
                return;
            }
            const auto barra = due.b().reader().waitFor(L10n::text("sc.arrivo.ora"), AccessibleNode::pushButton, 15s);
            if (!barra) {
                ricordato.fermata = "no arrival bar on B";
                return;
            }
            due.b().click(*barra);
            misura(ricordato, due, monotonicNanoseconds());
        }
    }();
    std::printf("paired runs' logs kept in %s\n", due.keep().c_str());
    termina(due.orvanto(due.a()));
    termina(due.orvanto(due.b()));
}

void diretti(int volte, const std::filesystem::path& cartella, Tipo& diretto) {
    for (int i = 0; i < volte; ++i) {
        DueOrvanto due(ORVANTO_SOURCE_DIR);
        if (!due.ready()) {
            diretto.fermata = due.failure();
            return;
        }
        const std::string n = std::to_string(i + 1);
        diretto.tracce.push_back(cartella / ("direct-" + n + "-receiver.trace"));
        MachineProcess& ricevitore =
            due.startOrvanto(due.b(), {"ORVANTO_ROLE=receiver", traccia(diretto.tracce.back())});
        if (!TwoMachines::waitUntil(
                [&] { return ricevitore.log().find("In attesa pacchetti dal Sender") != std::string::npos; }, 30s)) {
            diretto.fermata = "the receiver did not get ready";
            return;
        }
        diretto.tracce.push_back(cartella / ("direct-" + n + "-sender.trace"));
        const std::int64_t inizio = monotonicNanoseconds();
        MachineProcess& mittente = due.startOrvanto(due.a(), {"ORVANTO_ROLE=sender", traccia(diretto.tracce.back())});
        misura(diretto, due, inizio);
        termina(&mittente);
        termina(&ricevitore);
    }
}

// The bench's stamps of the kind's waits beside its processes' traces, and
// scripts/traccia's table of them.
void stampa(const Tipo& tipo, const std::filesystem::path& cartella) {
    std::printf("\n=== %s: the picture in %zu of %d run(s)\n", tipo.cosa.c_str(), tipo.attese.size(), tipo.tentate);
    // What was measured before it stopped still counts.
    if (!tipo.fermata.empty()) std::printf("stopped: %s\n", tipo.fermata.c_str());
    if (tipo.attese.empty()) return;
    TracciaFotogrammi banco((cartella / (tipo.nome + ".trace")).string(), 2 * tipo.attese.size());
    for (const Attesa& attesa : tipo.attese) {
        banco.timbra(Tappa::inizio, 0, static_cast<std::uint64_t>(attesa.inizio));
        banco.timbra(Tappa::immagineVista, 0, static_cast<std::uint64_t>(attesa.vista));
    }
    if (!banco.scrivi()) {
        std::printf("%s could not be written\n", banco.percorso().c_str());
        return;
    }
    std::vector<std::string> argv{std::string(ORVANTO_SOURCE_DIR) + "/scripts/traccia", "--starts", banco.percorso()};
    for (const auto& file : tipo.tracce)
        if (std::filesystem::exists(file))
            argv.push_back(file.string());
        else
            std::printf("%s was not written\n", file.filename().c_str());
    std::string tabella;
    if (runChild(argv, &tabella) != 0) tabella += "scripts/traccia failed\n";
    std::fputs(tabella.c_str(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int volte = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::setenv("LANG", "en_GB.UTF-8", 1);
    std::signal(SIGPIPE, SIG_IGN);
    const auto cartella =
        std::filesystem::temp_directory_path() / ("orvanto-prima-immagine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(cartella);
    const std::string caricoPrima = carico();
    Tipo prima{"paired, from «Consenti sempre»", "paired-first", {}, {}, 0, {}};
    Tipo ricordato{"paired, from «Accetta ora» (remembered)", "paired-remembered", {}, {}, 0, {}};
    Tipo diretto{"ORVANTO_ROLE, from the sender's start", "direct", {}, {}, 0, {}};
    accoppiati(volte, cartella, prima, ricordato);
    diretti(volte, cartella, diretto);
    std::printf("load (1 min, 5 min): %s before, %s after\n", caricoPrima.c_str(), carico().c_str());
    for (const Tipo* tipo : {&prima, &ricordato, &diretto}) stampa(*tipo, cartella);
    std::printf("\ntraces kept in %s\n", cartella.c_str());
}
