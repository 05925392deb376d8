#pragma once

#include <cstdint>
#include <variant>

namespace orvanto {

// How the pointer is followed at one sample, given the mirror sets.
struct SeguitoCursore {
    // On a display of the captured display's mirror set; each field is the
    // display that one mirrors, 0 for none.
    struct Duplicato {
        std::uint32_t copiaDiSotto = 0;
        std::uint32_t copiaDelVirtuale = 0;
        bool operator==(const Duplicato&) const = default;
    };
    // On a mirrored display whose set does not hold the captured display.
    struct NonRiconosciuto {
        std::uint32_t copiaDiSotto = 0;
        std::uint32_t copiaDelVirtuale = 0;
        std::uint32_t primarioSotto = 0;
        std::uint32_t primarioVirtuale = 0;
        bool operator==(const NonRiconosciuto&) const = default;
    };
    struct Nascosto {
        bool operator==(const Nascosto&) const = default;
    };
    // On the captured display itself.
    struct Virtuale {
        bool operator==(const Virtuale&) const = default;
    };

    std::variant<Duplicato, NonRiconosciuto, Nascosto, Virtuale> caso;

    bool seguito() const {
        return std::holds_alternative<Duplicato>(caso) || std::holds_alternative<Virtuale>(caso);
    }
    bool operator==(const SeguitoCursore&) const = default;
};

} // namespace orvanto
