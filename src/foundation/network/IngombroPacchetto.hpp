#pragma once

#include "foundation/stream/OrvantoConstants.hpp"

#include <cstddef>
#include <limits>

namespace orvanto::IngombroPacchetto {

inline constexpr int byteUDP = 8;
inline constexpr int byteIPv4 = 20;

namespace detail {
consteval int sommaControllata() {
    constexpr std::size_t somma = OrvantoConstants::maxPayload + OrvantoConstants::headerSize;
    static_assert(somma >= OrvantoConstants::maxPayload, "overflow");
    static_assert(somma + byteUDP + byteIPv4 <= static_cast<std::size_t>(std::numeric_limits<int>::max()),
                  "overflow");
    return static_cast<int>(somma) + byteUDP + byteIPv4;
}
} // namespace detail

// The largest IP packet that one stream datagram makes.
inline constexpr int byteIP = detail::sommaControllata();

} // namespace orvanto::IngombroPacchetto
