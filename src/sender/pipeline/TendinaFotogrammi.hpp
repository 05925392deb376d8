#pragma once

#include <cstdint>
#include <string>

namespace orvanto {

// What the frame-rate popup of a screen's settings shows: the rate, whether
// it can be changed and the localisation key of the note under it.
struct TendinaFotogrammi {
    std::int64_t mostrato = 0;
    bool attiva = false;
    std::string nota;

    // `fermo`: the rate is held at 30 (see SenderConfig::cavoLimitaA30);
    // `nota`: the note to show when the popup can be changed.
    static TendinaFotogrammi calcola(std::int64_t scelta, bool wifi, bool fermo, std::string nota);

    bool diversaDaTrenta() const { return mostrato != 30 && attiva; }

    bool operator==(const TendinaFotogrammi&) const = default;
};

} // namespace orvanto
