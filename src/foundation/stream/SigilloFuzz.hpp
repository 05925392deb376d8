#pragma once

// What the fuzz targets of the sealed records share: the abort that makes a
// broken property a finding, the opening of raw bytes through a replay
// window, and sealing a header and body the way a peer would.
#include "foundation/stream/FinestraRipetizioni.hpp"
#include "foundation/stream/Sigillo.hpp"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <span>
#include <vector>

namespace orvanto::SigilloFuzz {

inline void verifica(bool condizione) {
    if (!condizione) std::abort();
}

// Whatever the bytes, a record opens only when its counter reads, and the
// window records exactly the records that open.
template <typename Contatore, typename Apri>
void apriGrezzo(FuzzedDataProvider& dati, Contatore contatoreDi, Apri apri) {
    const std::vector<std::uint8_t> byte = dati.ConsumeRemainingBytes<std::uint8_t>();
    FinestraRipetizioni finestra;
    const auto contatore = contatoreDi(byte);
    const auto aperto = apri(byte, &finestra);
    verifica(contatore || !aperto);
    verifica(aperto.has_value() != finestra.vuota);
}

// Header then sealed body, the counter read from the header's bytes 4 to 11.
inline std::vector<std::uint8_t> sigillaComePari(const Crypto::SymmetricKey& chiave, const Sigillo::Prefisso& prefisso,
                                                 std::span<const std::uint8_t> intestazione,
                                                 std::span<const std::uint8_t> corpo) {
    std::vector<std::uint8_t> byte(intestazione.begin(), intestazione.end());
    byte.resize(intestazione.size() + corpo.size() + Crypto::tagSize);
    const auto nonce = Sigillo::nonce(prefisso, Sigillo::leggi64(intestazione.data() + 4));
    verifica(Crypto::sealInto(chiave, nonce, corpo, intestazione, std::span(byte).subspan(intestazione.size())));
    return byte;
}

} // namespace orvanto::SigilloFuzz
