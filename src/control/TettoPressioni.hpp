#pragma once

#include "peer/Messaggio.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace orvanto {

// The key and button downs a peer may have performed here: at most 100 in
// any second. A down beyond that is dropped, and its up with it, so that
// nothing dropped is left half pressed.
class TettoPressioni {
  public:
    static constexpr std::size_t massimoAlSecondo = 100;

    // Whether the record may be performed; `secondi` reads a monotonic clock.
    bool ammetti(const Messaggio& m, double secondi) {
        const int tipo = indice(m.tipo);
        if (tipo < 0) return true;
        auto& scartati = scartati_[std::size_t(tipo)];
        const std::size_t codice = m.codice % 256;
        if (m.giu != 1) {
            if (!scartati[codice]) return true;
            scartati[codice] = false;
            ++quantiScartati_;
            return false;
        }
        if (quanti_ == massimoAlSecondo && secondi - tempi_[prossimo_] < 1.0) {
            scartati[codice] = true;
            ++quantiScartati_;
            return false;
        }
        tempi_[prossimo_] = secondi;
        prossimo_ = (prossimo_ + 1) % massimoAlSecondo;
        if (quanti_ < massimoAlSecondo) ++quanti_;
        return true;
    }

    // Downs and ups dropped so far.
    std::uint64_t scartati() const { return quantiScartati_; }

  private:
    static int indice(TipoMessaggio tipo) {
        switch (tipo) {
        case TipoMessaggio::tasto:
            return 0;
        case TipoMessaggio::modificatori:
            return 1;
        case TipoMessaggio::pulsante:
            return 2;
        default:
            return -1;
        }
    }

    // The times of the last downs let through, oldest at `prossimo_` once full.
    std::array<double, massimoAlSecondo> tempi_{};
    std::size_t prossimo_ = 0;
    std::size_t quanti_ = 0;
    // By record type and code: downs dropped whose up is still to come.
    std::array<std::bitset<256>, 3> scartati_{};
    std::uint64_t quantiScartati_ = 0;
};

} // namespace orvanto
