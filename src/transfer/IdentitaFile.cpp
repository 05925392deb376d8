#include "transfer/IdentitaFile.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "peer/IdentitaControllo.hpp"

namespace orvanto {

IdentitaFile IdentitaFile::locale() {
    const auto& chiave = IdentitaControllo::chiavePrivata();
    return {chiave ? &*chiave : nullptr, InterfacceCavo::nomeDelMac(), "mac"};
}

std::optional<Crypto::PublicKey> IdentitaFile::chiavePubblica() const {
    if (!firmatario) return std::nullopt;
    return firmatario->publicKey();
}

} // namespace orvanto
