#pragma once

#include "platform/crypto/Crypto.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace orvanto {

// Whether `a` sorts after `b`, byte by byte as unsigned values; a prefix
// sorts first, equal arrays give false.
bool bytesSortAfter(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// What the identities of a file connection sign: the transcript label, then
// the smaller and the larger ephemeral key, the same whichever end builds it.
namespace FirmaFile {

using Byte = std::span<const std::uint8_t>;

std::vector<std::uint8_t> resoconto(Byte chiaveA, Byte chiaveB);
// The 64-byte signature, or empty without a key.
std::vector<std::uint8_t> firma(const Crypto::SigningKey* identita, Byte chiaveA, Byte chiaveB);
// A 64-byte signature valid under a 32-byte identity key; every fault is false.
bool verifica(Byte firma, Byte chiaveIdentita, Byte chiaveA, Byte chiaveB);

} // namespace FirmaFile
} // namespace orvanto
