#pragma once

#include "platform/dispatch/GlobalQueue.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace orvanto {

// One connected socket, closed exactly once when its owner lets go. Held
// through a shared_ptr by a link's reader and writer, so that ending the
// link only shuts the socket down: the number is released when neither can
// still read or write it, and never meets a descriptor reused meanwhile.
// Shutting down, closing and handing over are safe from any thread.
class Presa {
  public:
    // When a read must be done by; none waits as long as the socket does.
    using Scadenza = std::optional<std::chrono::steady_clock::time_point>;

    explicit Presa(int fd) : fd_(fd) {}
    ~Presa();
    Presa(const Presa&) = delete;
    Presa& operator=(const Presa&) = delete;

    int fd() const { return fd_; }
    // Both directions: a read or write blocked on it returns at once.
    void spegni() const;
    // While the hold lives, the process's way out (GlobalQueue::stop) shuts
    // the socket down, at once when it came first: held by a global-queue
    // item for as long as it reads or writes here, so that the item ends
    // soon when the process does. Taken after the socket, let go before it.
    [[nodiscard]] GlobalQueue::Interruption spegniAllUscita() const;
    // Hands the descriptor over; this object then closes nothing.
    int rilascia();
    // Closes now; later calls do nothing.
    void chiudi();

    // Exactly dove.size() bytes, retrying EINTR. False at end of stream
    // (errno 0), on an error (errno kept; a receive time-out is EAGAIN) or
    // when `scadenza` passes first (ETIMEDOUT): a peer that sends one byte
    // at a time cannot stretch the wait.
    static bool leggiTutto(int fd, std::span<std::uint8_t> dove, Scadenza scadenza = std::nullopt);
    // All of `dati`, without SIGPIPE, retrying EINTR. False on an error (errno kept).
    static bool scriviTutto(int fd, std::span<const std::uint8_t> dati);
    // Clears O_NONBLOCK, which a readiness watch on a duplicate of the
    // socket sets for both (they share one open file description).
    static void bloccante(int fd);
    // SO_RCVTIMEO and SO_SNDTIMEO; zero means none.
    static void attesaLettura(int fd, std::chrono::milliseconds attesa);
    static void attesaScrittura(int fd, std::chrono::milliseconds attesa);

  private:
    mutable std::mutex serratura_;
    int fd_;
};

} // namespace orvanto
