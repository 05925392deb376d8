#pragma once

#include <functional>
#include <memory>

namespace orvanto {

class WorkQueue;

// The application's one way out. A Quit entry, a quit signal, a language
// change and the end of the desktop session all end here, so shutdown runs
// in the same order whatever asked for it.
class Spegnimento {
public:
    struct Passi {
        // Before the event loop ends: the role engines stop.
        std::function<void()> primaDiUscire;
        // Once the event loop has ended: every service closes, in order.
        std::function<void()> chiusura;
        // Ends the event loop.
        std::function<void()> esciDalCiclo;
    };

    explicit Spegnimento(Passi passi);
    // Stops listening for signals.
    ~Spegnimento();
    Spegnimento(const Spegnimento&) = delete;
    Spegnimento& operator=(const Spegnimento&) = delete;

    // The request to quit: the engines stop, then the event loop ends.
    // Quitting is never cancelled; later requests find it under way.
    void termina();

    // After the event loop has ended, whatever ended it: the rest of the
    // shutdown, once. A loop ended without a request (the desktop session
    // ending) stops the engines first.
    void chiusura();

    // From now on SIGTERM, SIGINT, SIGHUP and SIGQUIT become termina() on
    // `coda`; the signal handler itself only writes to a pipe. One listener
    // per process.
    void ascoltaSegnali(WorkQueue& coda);

private:
    struct Stato;
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
