#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvanto {

// A first-come, first-served gate that bounds how many path probes run at
// once: a race takes all the places it needs in one step, in arrival order, so
// a race that needs many places holds up the races behind it.
class Cancello {
public:
    explicit Cancello(int posti);

    // The process-wide gate of 64 places, never released: probes may outlive
    // the race that started them and give their place back later.
    static Cancello& condiviso();

    // Returns once n places are taken (n is capped at the capacity).
    void entra(int n);
    // Gives one place back.
    void esce();

    int liberi() const;
    // Requests that have their ticket and wait for their places.
    int inAttesa() const;

private:
    mutable std::mutex serratura_;
    std::condition_variable condizione_;
    const int posti_;
    int liberi_;
    std::uint64_t prossimoNumero_ = 0;
    std::uint64_t diTurno_ = 0;
};

} // namespace orvanto
