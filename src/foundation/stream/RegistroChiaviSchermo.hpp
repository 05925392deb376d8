#pragma once

#include "platform/crypto/Crypto.hpp"

namespace orvanto::RegistroChiaviSchermo {

// True when the screen key was never registered in this process (and now
// is). Shares nothing with the audio registry. Safe from any thread, also
// while the process exits.
bool registra(const Crypto::SymmetricKey& chiave);

} // namespace orvanto::RegistroChiaviSchermo
