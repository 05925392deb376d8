#pragma once

#include "platform/crypto/Crypto.hpp"

#include <mutex>
#include <set>

namespace orvanto {

// A set of key fingerprints that only grows: a key seen once stays refused.
// The audio and the screen registries each keep one for the whole process.
class RegistroChiavi {
  public:
    // Fingerprint = SHA-256 of the key's bytes followed by `suffisso`; true
    // when it was new and is now recorded. Safe from any thread.
    bool registra(const Crypto::SymmetricKey& chiave, Crypto::ByteView suffisso);

  private:
    std::mutex serratura_;
    std::set<Crypto::Digest> impronte_;
};

} // namespace orvanto
