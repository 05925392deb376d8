#pragma once

#include <cstdint>

namespace orvanto::Protocollo {

// What the receiving user has to decide; the sending side shows its code as long.
inline constexpr int secondiPerDecidere = 20;
// The largest item, or folder entry, a receiver accepts: 64 TiB.
inline constexpr std::uint64_t dimensioneMassima = 0x400000000000ull;

} // namespace orvanto::Protocollo
