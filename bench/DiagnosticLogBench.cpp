// What the diagnostic log costs the process's own output: 100-byte lines
// written to stdout (one write() each, as an unbuffered printf makes them),
// at full speed and paced at 1000 lines/s, with the capture off and on, into
// the same console pipe that a thread of the bench reads, in one run. Prints
// lines per second and the time from write() to the line reaching the
// console reader (median, p99). What bounds it: the pipe and the reader's
// wake-ups; the capture adds one pipe, one read and two writes (console,
// then file) per chunk it reads. Aim: at most one extra copy, p99 under
// 1 ms at 1000 lines/s.
//
//   build/default/bench/DiagnosticLogBench
#include "diagnostics/DiagnosticsLogger.hpp"

#include "Misure.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Orologio = std::chrono::steady_clock;

constexpr int righeVeloci = 200'000;
constexpr int righeCadenzate = 3'000;
constexpr auto passo = std::chrono::milliseconds(1);

long long adessoNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Orologio::now().time_since_epoch()).count();
}

// Reads the console pipe; each of our lines carries the time it was written.
class Console {
public:
    explicit Console(int lettura) : lettura_(lettura), filo_([this] { leggi(); }) {}
    ~Console() {
        ::close(1);
        filo_.join();
        ::close(lettura_);
    }

    void azzera() {
        std::lock_guard guardia(mutex_);
        ritardi_.clear();
        arrivate_ = 0;
    }
    void attendi(int quante) const {
        while (arrivate_.load() < quante) std::this_thread::yield();
    }
    // Microseconds from write() to arrival.
    std::vector<double> ritardi() const {
        std::lock_guard guardia(mutex_);
        return ritardi_;
    }

private:
    void leggi() {
        std::vector<char> blocco(1 << 16);
        std::string resto;
        for (;;) {
            const ssize_t n = ::read(lettura_, blocco.data(), blocco.size());
            if (n <= 0) return;
            const long long arrivo = adessoNs();
            resto.append(blocco.data(), static_cast<std::size_t>(n));
            std::size_t inizio = 0;
            for (std::size_t fine; (fine = resto.find('\n', inizio)) != std::string::npos; inizio = fine + 1) {
                // Only our lines start "@<time>"; the logger's own are left aside.
                if (resto[inizio] != '@') continue;
                const long long scritta = std::atoll(resto.c_str() + inizio + 1);
                std::lock_guard guardia(mutex_);
                ritardi_.push_back(static_cast<double>(arrivo - scritta) / 1000.0);
                ++arrivate_;
            }
            resto.erase(0, inizio);
        }
    }

    int lettura_;
    mutable std::mutex mutex_;
    std::vector<double> ritardi_;
    std::atomic<int> arrivate_{0};
    std::thread filo_;
};

void scriviRiga() {
    char riga[100];
    const int scritti = std::snprintf(riga, sizeof riga, "@%lld ", adessoNs());
    for (int i = scritti; i < 99; ++i) riga[i] = 'x';
    riga[99] = '\n';
    if (::write(1, riga, sizeof riga) != static_cast<ssize_t>(sizeof riga)) std::abort();
}

struct Esito {
    double righeAlSecondo;
    orvanto::Misure ritardo;
};

Esito giro(Console& console, int righe, bool cadenzato) {
    console.azzera();
    const auto inizio = Orologio::now();
    for (int i = 0; i < righe; ++i) {
        if (cadenzato) std::this_thread::sleep_until(inizio + passo * i);
        scriviRiga();
    }
    console.attendi(righe);
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
    return {righe / secondi, orvanto::misure(console.ritardi())};
}

} // namespace

int main() {
    char modello[] = "/tmp/orvanto-bench-XXXXXX";
    const char* stato = ::mkdtemp(modello);
    if (!stato) return 1;
    ::setenv("XDG_STATE_HOME", stato, 1);
    const int risultati = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0 || ::dup2(tubo[1], 1) < 0) return 1;
    ::close(tubo[1]);

    orvanto::DiagnosticsLogger logger;
    std::vector<std::pair<std::string, Esito>> esiti;
    {
        Console console(tubo[0]);
        for (const bool cadenzato : {false, true})
            for (const bool cattura : {false, true}) {
                if (cattura && !logger.avvia()) return 1;
                const Esito esito = giro(console, cadenzato ? righeCadenzate : righeVeloci, cadenzato);
                if (cattura) logger.ferma();
                esiti.emplace_back(std::string(cadenzato ? "1000 righe/s" : "a piena velocità") +
                                       (cattura ? ", cattura accesa" : ", cattura spenta"),
                                   esito);
            }
    }
    ::dprintf(risultati, "%-36s %14s %14s %14s\n", "100 byte a riga su stdout", "righe/s", "mediana µs",
              "p99 µs");
    for (const auto& [nome, esito] : esiti)
        ::dprintf(risultati, "%-36s %14.0f %14.1f %14.1f\n", nome.c_str(), esito.righeAlSecondo,
                  esito.ritardo.mediana, esito.ritardo.p99);
    std::error_code ignorato;
    std::filesystem::remove_all(stato, ignorato);
    return 0;
}
