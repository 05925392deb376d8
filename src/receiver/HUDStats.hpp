#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanto {

// The seven figures of the receiver's HUD, filled by the engine from the
// decoder and the reassembler.
struct HUDStats {
    struct Size {
        std::int64_t w = 0;
        std::int64_t h = 0;
        bool operator==(const Size&) const = default;
    };

    std::int64_t decodedTotal = 0;
    double decodedFps = 0;
    // A width of 0 or less: no picture yet.
    Size resolution;
    std::int64_t reasmDropped = 0;
    std::int64_t reasmDup = 0;
    std::int64_t reasmLate = 0;
    std::int64_t decodeErrors = 0;

    struct Riga {
        std::string etichetta;
        std::string valore;
    };

    // The seven figures as the HUD names and writes them, in its order.
    std::vector<Riga> righe() const;
    // The HUD's ten lines; `hint` is the last one.
    std::string testo(const std::string& hint) const;

    bool operator==(const HUDStats&) const = default;
};

} // namespace orvanto
