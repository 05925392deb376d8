#pragma once

#include "foundation/stream/PacchettoAudioAperto.hpp"
#include "platform/crypto/Crypto.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvanto {

struct FinestraRipetizioni;

// The sealed audio packet: 5 ms of 48 kHz stereo as 16-bit samples.
//   0 "KA" | 2 version | 3 muted | 4 counter u64 BE | 12 volume u16 BE
//   | 14 frames u16 BE (240) | 16 ciphertext of 480 samples LE | 976 tag
// The 16-byte header is the authenticated data; the nonce is
// `prefissoNonce` followed by the counter.
struct PacchettoAudio {
    static constexpr std::size_t fotogrammiPerPacchetto = 240;
    static constexpr std::size_t canali = 2;
    static constexpr std::size_t campioni = fotogrammiPerPacchetto * canali;
    static constexpr double frequenza = 48000.0;
    static constexpr std::size_t intestazione = 16;
    static constexpr std::size_t carico = campioni * 2;
    static constexpr std::size_t etichetta = Crypto::tagSize;
    static constexpr std::size_t dimensione = intestazione + carico + etichetta;
    static constexpr std::uint8_t versione = 1;
    static constexpr std::array<std::uint8_t, 2> magic{'K', 'A'};
    // Part of the wire contract with every peer: never change it.
    static constexpr std::array<std::uint8_t, 4> prefissoNonce{'O', 'V', 'A', 'P'};

    // None unless exactly 480 samples are given, or when sealing fails. The
    // caller never gives one counter twice under one key.
    static std::optional<std::array<std::uint8_t, dimensione>> sigilla(std::uint64_t contatore, bool muto,
                                                                       std::uint16_t volume,
                                                                       std::span<const std::int16_t> campioni,
                                                                       const Crypto::SymmetricKey& chiave);

    // The counter of a well-formed packet header, without any cryptography.
    static std::optional<std::uint64_t> contatore(std::span<const std::uint8_t> pacchetto);

    // With a window, a replayed or too-old counter is refused before
    // decryption, and the counter is recorded once the packet authenticates.
    static std::optional<PacchettoAudioAperto> apri(std::span<const std::uint8_t> pacchetto,
                                                    const Crypto::SymmetricKey& chiave,
                                                    FinestraRipetizioni* finestra = nullptr);
};

} // namespace orvanto
