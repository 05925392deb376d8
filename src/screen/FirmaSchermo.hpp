#pragma once

#include "platform/crypto/Crypto.hpp"

#include <cstdint>
#include <span>
#include <vector>

// What the identities of a screen request sign: a fixed label, then each
// side's hello and ephemeral key, the side with the smaller key first. The
// hellos carry the roles, so a relay that rewrites one breaks the signatures.
namespace orvanto::FirmaSchermo {

using Byte = std::span<const std::uint8_t>;

// One side's part of the exchange.
struct Parte {
    Byte saluto; // its 38-byte hello
    Byte chiave; // its 32-byte ephemeral key
};

// The same bytes (171 for real hellos and keys) whichever side builds them.
std::vector<std::uint8_t> resoconto(Parte a, Parte b);
Crypto::Signature firma(const Crypto::SigningKey& identita, Parte a, Parte b);
// A 64-byte signature valid under a 32-byte identity key; every fault is false.
bool verifica(Byte firma, Byte chiaveIdentita, Parte a, Parte b);

} // namespace orvanto::FirmaSchermo
