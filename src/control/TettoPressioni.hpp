#pragma once

#include "peer/Messaggio.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_set>

namespace orvanto {

// What a peer may press here: at most 100 key and button downs in any
// second. A faster burst (a password manager typing) is not lost: it waits,
// and whatever comes after it waits behind it, so that nothing overtakes,
// and it goes at that rate. What waits is bounded against a hostile peer:
// 5 s of downs, and 2048 records of other kinds. A down beyond goes, and its
// up with it; an up whose down was let through or waits is never dropped,
// nor is a release, so nothing is left held and no up comes without its down.
class TettoPressioni {
  public:
    static constexpr std::size_t massimoAlSecondo = 100;
    static constexpr std::size_t giuInAttesa = 5 * massimoAlSecondo;
    static constexpr std::size_t altriInAttesa = 2048;

    // A record received: it waits its turn, or is dropped.
    void ricevi(const Messaggio& m);
    // The next record to perform at `secondi` (a monotonic clock), in the
    // order received; none while nothing waits or the next down must wait.
    std::optional<Messaggio> prossimo(double secondi);
    // When the next record waiting may go: none while nothing waits; a time
    // already past when it may go now.
    std::optional<double> quando() const;
    // The session ended: what still waits is dropped, its keys and buttons counted.
    void svuota();

    // Records dropped so far; a move that a newer one replaced, or a release
    // repeating the one before it, loses nothing and is not counted.
    std::uint64_t scartati() const { return scartati_; }
    // True once: at the first call after the first drop.
    bool primoScarto();

  private:
    bool inPausa(double secondi) const;

    std::deque<Messaggio> coda_;
    std::size_t giuInCoda_ = 0;
    // The times of the last downs let through, oldest at `prossimo_` once full.
    std::array<double, massimoAlSecondo> tempi_{};
    std::size_t prossimo_ = 0;
    std::size_t quanti_ = 0;
    // Keys and buttons by kind and code: down let through or waiting, its up
    // still to come; down dropped, its up still to come.
    std::unordered_set<std::uint32_t> premuti_;
    std::unordered_set<std::uint32_t> senzaGiu_;
    std::uint64_t scartati_ = 0;
    bool scartoDetto_ = false;
};

} // namespace orvanto
