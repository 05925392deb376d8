#pragma once

#include "platform/crypto/Crypto.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvanto {

struct FinestraRipetizioni;

// The receiver's sealed playback report, sent back under the audio stream's key.
//   0 "KR" | 2 version | 3 fine | 4 numero u64 BE | 12 ciphertext of the body | 37 tag
// Body, big-endian: ultimoContatore u64 | persi u64 | riempimentoMs u16
//   | bersaglioMs u16 | vuoti u32 | suona u8 (0 or 1).
// The 12-byte header is the authenticated data; the nonce is `prefissoNonce`
// followed by `numero`.
struct ResocontoAudio {
    static constexpr std::size_t intestazione = 12;
    static constexpr std::size_t corpo = 25;
    static constexpr std::size_t etichetta = Crypto::tagSize;
    static constexpr std::size_t dimensione = intestazione + corpo + etichetta;
    static constexpr std::uint8_t versione = 1;
    static constexpr std::array<std::uint8_t, 2> magic{'K', 'R'};
    // Part of the wire contract with every peer: never change it.
    static constexpr std::array<std::uint8_t, 4> prefissoNonce{'O', 'V', 'R', 'R'};

    // Running number from 0, also the nonce counter.
    std::uint64_t numero = 0;
    std::uint64_t ultimoContatore = 0;
    std::uint64_t persi = 0;
    std::uint16_t riempimentoMs = 0;
    std::uint16_t bersaglioMs = 0;
    std::uint32_t vuoti = 0;
    bool suona = false;
    // The receiver is stopping: last report of the stream.
    bool fine = false;

    std::optional<std::array<std::uint8_t, dimensione>> sigilla(const Crypto::SymmetricKey& chiave) const;

    // `numero` of a well-formed report header, without any cryptography.
    static std::optional<std::uint64_t> numeroDi(std::span<const std::uint8_t> resoconto);

    // With a window, a replayed or too-old `numero` is refused before
    // decryption, and it is recorded once the report authenticates.
    static std::optional<ResocontoAudio> apri(std::span<const std::uint8_t> resoconto,
                                              const Crypto::SymmetricKey& chiave,
                                              FinestraRipetizioni* finestra = nullptr);

    bool operator==(const ResocontoAudio&) const = default;
};

} // namespace orvanto
