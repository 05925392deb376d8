#pragma once

#include <mutex>

namespace orvanto {

// One dial in progress, which the engine that started it may cancel from
// any thread at any moment. It never closes the socket: cancelling shuts it
// down, so that the dial's blocked read or write fails at once, and the dial
// closes it itself, so the number is never closed twice nor reused under it.
class ChiamataInCorso {
  public:
    ChiamataInCorso() = default;
    ChiamataInCorso(const ChiamataInCorso&) = delete;
    ChiamataInCorso& operator=(const ChiamataInCorso&) = delete;

    // Stores the dial's connected socket; false, storing nothing, once cancelled.
    bool registra(int fd);
    // Forgets the socket: a channel owns it now, or the dial is about to close it.
    void libera();
    // Marks the dial cancelled and shuts a registered socket down.
    void annulla();
    // Whether annulla() was called.
    bool annullata() const;

  private:
    mutable std::mutex serratura_;
    int fd_ = -1;
    bool annullata_ = false;
};

} // namespace orvanto
