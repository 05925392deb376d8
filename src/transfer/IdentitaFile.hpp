#pragma once

#include "platform/crypto/Crypto.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The local end's lasting identity as a file connection presents it. The
// key is borrowed: it outlives every handshake that uses it.
struct IdentitaFile {
    // None: handshakes fail before writing anything.
    const Crypto::SigningKey* firmatario = nullptr;
    std::string nome;
    // "mac", "iphone" or "ipad"; this application is always "mac".
    std::string dispositivo = "mac";

    // This computer's identity key, name and kind.
    static IdentitaFile locale();
    std::optional<Crypto::PublicKey> chiavePubblica() const;
};

// The other end of a file connection once it proved its identity.
struct AltroCapoFile {
    // Its whole identity key: stored decisions are keyed by it.
    std::vector<std::uint8_t> chiave;
    std::string nome;
    std::string dispositivo;
    // The intent of a sending peer's hello (1 or 2); 0 on the sending side.
    std::uint8_t intento = 0;
    // A sending peer's new-batch flag; false on the sending side.
    bool nuovoInvio = false;
    // The six digits of this link, the same on both ends.
    std::string codice;

    bool operator==(const AltroCapoFile&) const = default;
};

} // namespace orvanto
