#pragma once

#include "sender/pipeline/CambioDiSchermo.hpp"
#include "sender/pipeline/SeguitoCursore.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvanto {

// Whether the pointer is followed while displays are mirrored, and the log
// texts of the changes.
namespace CursoreDuplicato {

// Given a display, the display it mirrors (0 for none) or the primary
// display of its mirror set (0 when it is in none).
using RelazioneSchermi = std::function<std::uint32_t(std::uint32_t)>;

// A snapshot of the displays, for the log line of a start.
struct Lettura {
    std::uint32_t sotto = 0;
    std::uint32_t virtuale = 0;
    std::uint32_t copiaDiSotto = 0;
    std::uint32_t copiaDelVirtuale = 0;
    bool inGruppoSotto = false;
    bool inGruppoVirtuale = false;
    std::uint32_t primarioSotto = 0;
    std::uint32_t primarioVirtuale = 0;
    Cornice cornice;
    double scala = 1.0;
    // Width and height; none when the mode cannot be read.
    std::optional<std::pair<double, double>> virtualePunti;
    std::optional<std::pair<double, double>> virtualePixel;
    Cornice bordiVirtuale;
    std::uint32_t principale = 0;
    std::int64_t schermi = 0;
};

SeguitoCursore seguito(std::uint32_t sotto, std::uint32_t virtuale, const RelazioneSchermi& copiaDi,
                       const RelazioneSchermi& primarioDi);

std::string rigaComincia(const Lettura& lettura);
// `ora` is how the pointer is followed now on display `schermo`; none when
// the tracker stopped.
std::string rigaSmette(std::uint32_t era, std::uint32_t virtuale, const std::optional<SeguitoCursore>& ora,
                       std::uint32_t schermo);
std::string rigaNonRiconosciuto(std::uint32_t schermo, std::uint32_t virtuale, const SeguitoCursore& seguito);
std::string testoGruppo(const SeguitoCursore& seguito);

} // namespace CursoreDuplicato
} // namespace orvanto
