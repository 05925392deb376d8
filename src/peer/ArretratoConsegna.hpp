#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orvanto {

// What a link has read but its owner has not yet taken, in contents and in
// bytes. Past either cap the reader waits until the owner has taken half of
// it: a peer that sends faster than the main queue delivers then fills TCP's
// window, and slows down, instead of filling this process's memory.
class ArretratoConsegna {
  public:
    static constexpr std::size_t massimoContenuti = 256;
    static constexpr std::size_t massimoByte = std::size_t{1} << 20;

    void aggiungi(std::size_t byte);
    void togli(std::size_t byte);
    bool pieno() const;
    // Blocks while full, until half of each cap is free again or `chiudi`.
    void aspettaSpazio();
    // The link ended: nobody waits any more, now or later.
    void chiudi();

  private:
    mutable std::mutex serratura_;
    std::condition_variable liberato_;
    std::size_t contenuti_ = 0;
    std::size_t byte_ = 0;
    bool chiuso_ = false;
};

} // namespace orvanto
