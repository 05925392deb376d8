#pragma once

#include "platform/crypto/Crypto.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// This computer's lasting identity: an Ed25519 key kept in
// "chiave-identita.bin" of the control archive, the transcript a handshake
// signs with it, and the short fingerprint people read.
namespace orvanto::IdentitaControllo {

using Byte = std::span<const std::uint8_t>;

// Loaded (or made) once per process. None when the key cannot be read nor
// safely made: handshakes then fail before sending anything.
const std::optional<Crypto::SigningKey>& chiavePrivata();
// Why the key is unavailable (an errno), or 0.
int erroreChiave();
std::optional<Crypto::PublicKey> chiavePubblica();
// This computer's name, as peers are shown it.
std::string nomeMac();

// A fixed label, then the smaller and the larger ephemeral key: the same 91
// bytes whichever side builds it.
std::vector<std::uint8_t> resoconto(Byte chiaveA, Byte chiaveB);
// The 64-byte signature of the transcript, or empty when there is no key.
std::vector<std::uint8_t> firma(Byte chiaveA, Byte chiaveB);
// A 64-byte signature valid under a 32-byte identity key; every fault is false.
bool verifica(Byte firma, Byte chiaveIdentita, Byte chiaveA, Byte chiaveB);
// The first four bytes in lower-case hex: 8 characters for a real key.
std::string impronta(Byte chiave);

} // namespace orvanto::IdentitaControllo
