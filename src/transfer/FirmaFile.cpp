#include "transfer/FirmaFile.hpp"

#include "transfer/SalutoFile.hpp"

#include <algorithm>

namespace orvanto {

bool bytesSortAfter(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

namespace FirmaFile {

std::vector<std::uint8_t> resoconto(Byte chiaveA, Byte chiaveB) {
    const bool aDopo = bytesSortAfter(chiaveA, chiaveB);
    const Byte prima = aDopo ? chiaveB : chiaveA;
    const Byte seconda = aDopo ? chiaveA : chiaveB;
    const auto& etichetta = SalutoFile::etichettaResoconto;
    std::vector<std::uint8_t> testo(etichetta.begin(), etichetta.end());
    testo.insert(testo.end(), prima.begin(), prima.end());
    testo.insert(testo.end(), seconda.begin(), seconda.end());
    return testo;
}

std::vector<std::uint8_t> firma(const Crypto::SigningKey* identita, Byte chiaveA, Byte chiaveB) {
    if (!identita) return {};
    const Crypto::Signature firmata = identita->sign(resoconto(chiaveA, chiaveB));
    return {firmata.begin(), firmata.end()};
}

bool verifica(Byte firmata, Byte chiaveIdentita, Byte chiaveA, Byte chiaveB) {
    Crypto::PublicKey chiave{};
    if (firmata.size() != 64 || chiaveIdentita.size() != chiave.size()) return false;
    std::copy(chiaveIdentita.begin(), chiaveIdentita.end(), chiave.begin());
    return Crypto::verify(chiave, resoconto(chiaveA, chiaveB), firmata);
}

} // namespace FirmaFile
} // namespace orvanto
