#include "app/Spegnimento.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanto {
namespace {

// A kill, Ctrl+C, a closed terminal and the quit key all mean "quit": their
// default actions would end the process without removing what it made.
constexpr int segnali[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The write end of the self-pipe, read by the handler; -1 when nobody listens.
std::atomic<int> scritturaSegnali{-1};

extern "C" void alSegnale(int signal) {
    const int saved = errno;
    const int fd = scritturaSegnali.load();
    const auto byte = static_cast<unsigned char>(signal);
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct Spegnimento::Stato {
    void termina() {
        if (richiesto) return;
        richiesto = true;
        if (passi.primaDiUscire) passi.primaDiUscire();
        if (passi.esciDalCiclo) passi.esciDalCiclo();
    }

    void chiusura() {
        if (chiuso) return;
        chiuso = true;
        if (!richiesto) {
            richiesto = true;
            if (passi.primaDiUscire) passi.primaDiUscire();
        }
        if (passi.chiusura) passi.chiusura();
    }

    Passi passi;
    bool richiesto = false;
    bool chiuso = false;
    std::unique_ptr<DispatchQueue> coda;
    std::optional<ReadSource> lettura;
    int scrittura = -1;
};

Spegnimento::Spegnimento(Passi passi) : stato_(std::make_shared<Stato>()) { stato_->passi = std::move(passi); }

Spegnimento::~Spegnimento() {
    if (stato_->scrittura < 0) return;
    for (int signal : segnali) std::signal(signal, SIG_DFL);
    scritturaSegnali.store(-1);
    stato_->lettura.reset();
    stato_->coda.reset();
    ::close(stato_->scrittura);
}

void Spegnimento::termina() { stato_->termina(); }

void Spegnimento::chiusura() { stato_->chiusura(); }

void Spegnimento::ascoltaSegnali(WorkQueue& coda) {
    int ends[2];
    if (stato_->scrittura >= 0 || scritturaSegnali.load() >= 0) throw std::logic_error("signals already listened to");
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::line("Orvanto", "⚠️ SIGTERM, SIGINT, SIGHUP e SIGQUIT non ascoltati: " + std::to_string(errno));
        return;
    }
    stato_->scrittura = ends[1];
    stato_->coda = std::make_unique<DispatchQueue>("orvanto.segnali");
    std::weak_ptr<Stato> weak = stato_;
    const int lettura = ends[0];
    stato_->lettura.emplace(*stato_->coda, lettura, [lettura, weak, &coda] {
        unsigned char byte = 0;
        while (::read(lettura, &byte, 1) == 1) {
            const std::string name = std::string("SIG") + ::sigabbrev_np(byte);
            coda.async([weak, name] {
                auto stato = weak.lock();
                if (!stato) return;
                Log::line("Orvanto", name + " ricevuto → chiudo l'app");
                stato->termina();
            });
        }
    });
    scritturaSegnali.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = alSegnale;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : segnali) ::sigaction(signal, &action, nullptr);
}

} // namespace orvanto
