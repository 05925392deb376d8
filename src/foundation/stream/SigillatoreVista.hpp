#pragma once

#include "platform/crypto/Crypto.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

// Seals the frames of one view stream under one key, handing each frame the
// next counter. Shared by reference; safe from any thread.
class SigillatoreVista {
  public:
    // None when the key was put to use before in this process: a key never
    // seals two streams.
    static std::shared_ptr<SigillatoreVista> crea(const Crypto::SymmetricKey& chiave);

    // The counter is taken under the lock and never given out again, even when
    // this frame then fails to seal; the cryptography runs outside the lock.
    // None for an empty frame, a spent sealer (its counter at the largest
    // value: the stream needs a new key) or a cryptographic error.
    std::optional<std::vector<std::uint8_t>> sigilla(bool keyframe, bool hevc,
                                                     std::span<const std::uint8_t> fotogramma);

    // Counters handed out so far.
    std::uint64_t sigillati() const;

    SigillatoreVista(const SigillatoreVista&) = delete;
    SigillatoreVista& operator=(const SigillatoreVista&) = delete;

  private:
    explicit SigillatoreVista(const Crypto::SymmetricKey& chiave) : chiave_(chiave) {}

    // Lets a test bring the counter to its end without 2^64 frames.
    friend struct SigillatoreVistaProva;

    const Crypto::SymmetricKey chiave_;
    mutable std::mutex serratura_;
    std::uint64_t contatore_ = 0;
};

} // namespace orvanto
