#include "screen/FirmaSchermo.hpp"

#include "peer/EtichetteCifratura.hpp"

#include <algorithm>

namespace orvanto::FirmaSchermo {
namespace {

bool prima(Parte a, Parte b) {
    if (!std::equal(a.chiave.begin(), a.chiave.end(), b.chiave.begin(), b.chiave.end()))
        return std::lexicographical_compare(a.chiave.begin(), a.chiave.end(), b.chiave.begin(),
                                            b.chiave.end());
    return std::lexicographical_compare(a.saluto.begin(), a.saluto.end(), b.saluto.begin(), b.saluto.end());
}

} // namespace

std::vector<std::uint8_t> resoconto(Parte a, Parte b) {
    if (prima(b, a)) std::swap(a, b);
    const auto etichetta = EtichetteCifratura::byte(EtichetteCifratura::resocontoSchermo);
    std::vector<std::uint8_t> testo(etichetta.begin(), etichetta.end());
    for (const Parte& parte : {a, b}) {
        testo.insert(testo.end(), parte.saluto.begin(), parte.saluto.end());
        testo.insert(testo.end(), parte.chiave.begin(), parte.chiave.end());
    }
    return testo;
}

Crypto::Signature firma(const Crypto::SigningKey& identita, Parte a, Parte b) {
    return identita.sign(resoconto(a, b));
}

bool verifica(Byte firma, Byte chiaveIdentita, Parte a, Parte b) {
    if (firma.size() != 64 || chiaveIdentita.size() != 32) return false;
    Crypto::PublicKey chiave{};
    std::copy(chiaveIdentita.begin(), chiaveIdentita.end(), chiave.begin());
    return Crypto::verify(chiave, resoconto(a, b), firma);
}

} // namespace orvanto::FirmaSchermo
