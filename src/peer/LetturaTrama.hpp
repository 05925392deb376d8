#pragma once

#include "peer/Presa.hpp"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace orvanto {

class Cifratura;

// Why no whole frame came: the stream ended (or announced a length of 0)
// before a frame began, it ended inside one, the deadline passed, or the
// announced length was outside what the reader takes.
enum class TramaMancante { chiusa, troncata, scaduta, fuoriMisura };

// The plaintext lengths a reader takes; checked before any of the body is read.
struct MisuraTrama {
    std::size_t minimo = 1;
    std::size_t massimo = 0xFFFF;
};

// Reads one small sealed frame whole (its 2-byte length L, then the L + 28
// bytes of nonce, ciphertext and tag), by `scadenza` when given, and opens it
// with `cifra`: the plaintext, or why no frame came. A frame that does not
// open throws ErroreCifratura.
std::variant<std::vector<std::uint8_t>, TramaMancante>
leggiTrama(int fd, Cifratura& cifra, Presa::Scadenza scadenza = std::nullopt, MisuraTrama misura = {});

} // namespace orvanto
