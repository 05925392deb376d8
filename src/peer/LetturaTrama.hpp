#pragma once

#include "peer/Presa.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace orvanto {

class Cifratura;

// Why no whole frame came: the stream ended (or announced a length of 0)
// before a frame began, it ended inside one, or the deadline passed.
enum class TramaMancante { chiusa, troncata, scaduta };

// Reads one small sealed frame whole (its 2-byte length L, then the L + 28
// bytes of nonce, ciphertext and tag), by `scadenza` when given, and opens it
// with `cifra`: the plaintext, or why no frame came. A frame that does not
// open throws ErroreCifratura.
std::variant<std::vector<std::uint8_t>, TramaMancante> leggiTrama(int fd, Cifratura& cifra,
                                                                  Presa::Scadenza scadenza = std::nullopt);

} // namespace orvanto
