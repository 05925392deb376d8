#pragma once

#include "sender/pipeline/SeguitoCursore.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace orvanto {

// The mirrored state across samples, so that each change is told once.
struct StatoDuplicazione {
    struct GruppoDetto {
        std::uint32_t sotto = 0;
        SeguitoCursore seguito;
        bool operator==(const GruppoDetto&) const = default;
    };

    // Following starts on display `su`.
    struct Comincia {
        std::uint32_t su = 0;
        bool operator==(const Comincia&) const = default;
    };
    // Following on display `da` ends.
    struct Smette {
        std::uint32_t da = 0;
        bool operator==(const Smette&) const = default;
    };
    // The pointer is on the unrecognised mirrored display `su`.
    struct NonRiconosciuto {
        std::uint32_t su = 0;
        bool operator==(const NonRiconosciuto&) const = default;
    };
    using Cambio = std::variant<Comincia, Smette, NonRiconosciuto>;

    // The display under the pointer while it is followed on a mirror.
    std::optional<std::uint32_t> sotto;
    std::optional<GruppoDetto> giaDetto;

    std::optional<Cambio> aggiorna(const SeguitoCursore& seguito, std::uint32_t schermo);
    std::optional<Cambio> ferma();
};

} // namespace orvanto
