#include "foundation/stream/RegistroChiavi.hpp"

#include <vector>

namespace orvanto {

bool RegistroChiavi::registra(const Crypto::SymmetricKey& chiave, Crypto::ByteView suffisso) {
    std::vector<std::uint8_t> dati(chiave.begin(), chiave.end());
    dati.insert(dati.end(), suffisso.begin(), suffisso.end());
    const Crypto::Digest impronta = Crypto::sha256(dati);

    std::lock_guard guardia(serratura_);
    return impronte_.insert(impronta).second;
}

} // namespace orvanto
