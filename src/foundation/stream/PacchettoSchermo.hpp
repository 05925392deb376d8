#pragma once

#include "foundation/stream/FotogrammaAperto.hpp"
#include "platform/crypto/Crypto.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

struct FinestraRipetizioni;

// A sealed frame of the screen view, before the framer cuts it into datagrams.
//   0 "KV" | 2 version | 3 flags (0x01 keyframe, 0x02 HEVC) | 4 counter u64 BE
//   | 12 ciphertext of the n-byte frame (n >= 1) | 12 + n tag
// The 12-byte header is the authenticated data; the nonce is `prefissoNonce`
// followed by the counter.
struct PacchettoSchermo {
    static constexpr std::array<std::uint8_t, 2> magic{'K', 'V'};
    static constexpr std::uint8_t versione = 1;
    static constexpr std::size_t lunghezzaIntestazione = 12;
    static constexpr std::size_t etichetta = Crypto::tagSize;
    static constexpr std::size_t minimo = lunghezzaIntestazione + 1 + etichetta;
    static constexpr std::uint8_t flagKeyframe = 0x01;
    static constexpr std::uint8_t flagHevc = 0x02;
    // Part of the wire contract with every peer: never change it.
    static constexpr std::array<std::uint8_t, 4> prefissoNonce{'O', 'V', 'V', 'F'};

    static std::array<std::uint8_t, lunghezzaIntestazione> intestazione(std::uint64_t contatore,
                                                                        bool keyframe, bool hevc);

    // None for an empty frame or when sealing fails. The caller never gives
    // one counter twice under one key (SigillatoreVista sees to that).
    static std::optional<std::vector<std::uint8_t>> sigilla(std::uint64_t contatore, bool keyframe, bool hevc,
                                                            std::span<const std::uint8_t> fotogramma,
                                                            const Crypto::SymmetricKey& chiave);

    // The counter of a well-formed sealed frame, without any cryptography.
    static std::optional<std::uint64_t> contatore(std::span<const std::uint8_t> sigillato);

    // With a window, a replayed or too-old counter is refused before
    // decryption, and the counter is recorded once the frame authenticates.
    static std::optional<FotogrammaAperto> apri(std::span<const std::uint8_t> sigillato,
                                                const Crypto::SymmetricKey& chiave,
                                                FinestraRipetizioni* finestra = nullptr);
};

} // namespace orvanto
