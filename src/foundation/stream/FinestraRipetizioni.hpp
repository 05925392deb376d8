#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvanto {

// Sliding window over the last 1024 counters of a sealed stream: refuses a
// counter seen before or one too old to tell. It has no lock: its owner runs
// accept, open and record for one stream in order.
struct FinestraRipetizioni {
    static constexpr std::size_t dimensione = 1024;

    std::uint64_t piuAlto = 0;
    bool vuota = true;
    // Bit c mod 1024 stands for counter c.
    std::array<std::uint64_t, dimensione / 64> visti{};

    bool accetta(std::uint64_t contatore) const;
    // Only after the record with this counter has authenticated.
    void registra(std::uint64_t contatore);

    bool operator==(const FinestraRipetizioni&) const = default;
};

} // namespace orvanto
