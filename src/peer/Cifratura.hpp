#pragma once

#include "platform/crypto/Crypto.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanto {

// The cryptographic state of one link: a fresh X25519 pair, the keys agreed
// with the peer, the six-digit code both users compare, and the counters that
// refuse replayed frames. One per connection attempt, never reset.
//
// Small frame: length (2) | prefix (4) | counter (8) | ciphertext | tag (16),
// the length authenticated. Large frame: length (4) | prefix | counter |
// ciphertext | tag, the length and a fixed 4-byte tag authenticated. Both
// kinds share one counter, prefix and replay state.
//
// Failures throw ErroreCifratura. Sealing and opening may run on two threads
// at once; `deriva` runs once before either. The keys are wiped when the
// link's state ends.
class Cifratura {
  public:
    static constexpr std::size_t lunghezzaTesta = 14;
    static constexpr std::size_t lunghezzaSigillo = 16;
    static constexpr std::size_t massimoTesto = 0xFFFF;
    static constexpr std::size_t lunghezzaTestaGrande = 16;
    static constexpr std::size_t massimoPezzo = 0x400000;

    using Byte = std::span<const std::uint8_t>;
    using TestaGrande = std::array<std::uint8_t, lunghezzaTestaGrande>;
    using Sigillo = std::array<std::uint8_t, lunghezzaSigillo>;

    Cifratura();
    ~Cifratura();
    Cifratura(const Cifratura&) = delete;
    Cifratura& operator=(const Cifratura&) = delete;

    Crypto::PublicKey chiavePubblica() const;
    // SHA-256 of the public key, sent before the key itself.
    Crypto::Digest impegno() const;
    // Both 32 bytes and the hash of the key equal to the commitment.
    static bool verificaImpegno(Byte impegno, Byte chiave);

    // Agrees the keys with the peer's ephemeral public key; throws chiaveAltrui
    // for a key that is not 32 bytes or gives no usable secret.
    void deriva(Byte chiaveAltrui);

    // Six middle dots until `deriva`, then six digits.
    const std::string& codiceDiConferma() const { return codiceDiConferma_; }
    const std::optional<Crypto::SymmetricKey>& chiaveAudio() const { return chiaveAudio_; }
    const std::optional<Crypto::SymmetricKey>& chiaveSchermo() const { return chiaveSchermo_; }

    std::vector<std::uint8_t> sigilla(Byte testo);
    // L from a frame's first two bytes; none for fewer bytes or L = 0. A
    // reader then reads L + 28 more bytes and opens the whole.
    static std::optional<std::size_t> lunghezzaDa(Byte inizio);
    std::vector<std::uint8_t> apri(Byte fotogramma);

    // Seals a chunk of 1 to 4 MiB straight from the caller's buffer into the
    // caller's `cifrato` (the chunk's size) and `sigillo`; the frame on the
    // wire is `testa`, `cifrato`, `sigillo`.
    void sigillaGrande(Byte pezzo, TestaGrande& testa, std::span<std::uint8_t> cifrato, Sigillo& sigillo);
    // L from a large frame's first four bytes; none outside 1 to 4 MiB.
    static std::optional<std::size_t> lunghezzaGrandeDa(Byte inizio);
    // Opens into the caller's `testo`, which has the ciphertext's size.
    void apriGrande(Byte testa, Byte cifrato, Byte sigillo, std::span<std::uint8_t> testo);

  private:
    friend struct CifraturaProva;

    Crypto::Nonce prossimoNonce(); // under serratura_
    // Checks prefix and counter of an incoming frame; under serratura_.
    void controllaProvenienza(Byte prefisso, std::uint64_t contatore) const;
    void accetta(Byte prefisso, std::uint64_t contatore); // after a successful open

    const Crypto::AgreementKey mia_;
    std::optional<Crypto::SymmetricKey> perScrivere_;
    std::optional<Crypto::SymmetricKey> perLeggere_;
    std::optional<Crypto::SymmetricKey> chiaveAudio_;
    std::optional<Crypto::SymmetricKey> chiaveSchermo_;
    std::array<std::uint8_t, 4> prefisso_{};
    std::uint64_t contatore_ = 0;
    std::uint64_t ultimoRicevuto_ = 0;
    bool primoRicevuto_ = true;
    std::optional<std::array<std::uint8_t, 4>> prefissoAltrui_;
    std::mutex serratura_;
    std::string codiceDiConferma_;
};

} // namespace orvanto
