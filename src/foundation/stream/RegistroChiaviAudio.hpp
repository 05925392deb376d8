#pragma once

#include "platform/crypto/Crypto.hpp"

namespace orvanto::RegistroChiaviAudio {

// The side of an audio stream a key serves; one key may serve each side once.
enum class Senso { invio, riproduzione };

// True when the key was never registered for this direction in this process
// (and now is). Safe from any thread, also while the process exits.
bool registra(const Crypto::SymmetricKey& chiave, Senso senso);

} // namespace orvanto::RegistroChiaviAudio
