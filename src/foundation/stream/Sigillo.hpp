#pragma once

#include "foundation/stream/ByteOrder.hpp"
#include "platform/crypto/Crypto.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

// What the sealed records (audio packets, playback reports, view frames)
// share: their 64-bit counters travel big-endian, and each nonce is the
// record kind's fixed prefix followed by that counter.
namespace orvanto::Sigillo {

using Prefisso = std::array<std::uint8_t, 4>;

inline std::uint64_t leggi64(const std::uint8_t* p) {
    return (std::uint64_t{ByteOrder::read32(p)} << 32) | ByteOrder::read32(p + 4);
}

inline void scrivi64(std::uint8_t* p, std::uint64_t v) {
    ByteOrder::write32(p, static_cast<std::uint32_t>(v >> 32));
    ByteOrder::write32(p + 4, static_cast<std::uint32_t>(v));
}

inline Crypto::Nonce nonce(const Prefisso& prefisso, std::uint64_t contatore) {
    Crypto::Nonce n{};
    std::copy(prefisso.begin(), prefisso.end(), n.begin());
    scrivi64(n.data() + prefisso.size(), contatore);
    return n;
}

} // namespace orvanto::Sigillo
