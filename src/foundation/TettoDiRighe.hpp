#pragma once

#include <cstdint>
#include <optional>

namespace orvanto {

// Caps how many diagnostic lines of one kind are written per time window,
// and counts the ones it held back so that the next written line can say so.
struct TettoDiRighe {
    static constexpr std::int64_t massimoPredefinito = 10;
    static constexpr double finestraPredefinita = 60.0;

    struct Esito {
        bool ammessa = false;
        // Lines refused since the last admitted one; told only with an admitted line.
        std::int64_t saltate = 0;
        bool operator==(const Esito&) const = default;
    };

    std::int64_t massimo = massimoPredefinito;
    double finestra = finestraPredefinita;
    // Monotonic seconds; none before the first line.
    std::optional<double> inizio;
    std::int64_t scritte = 0;
    std::int64_t saltate = 0;

    TettoDiRighe(std::int64_t massimo = massimoPredefinito, double finestra = finestraPredefinita)
        : massimo(massimo), finestra(finestra) {}

    // `adesso` in monotonic seconds.
    Esito ammetti(double adesso);
};

} // namespace orvanto
