#include "foundation/stream/ResocontoAudio.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "foundation/stream/FinestraRipetizioni.hpp"
#include "foundation/stream/Sigillo.hpp"

static_assert(orvanto::ResocontoAudio::dimensione == 53);

namespace orvanto {
namespace {

constexpr std::size_t offsetNumero = 4;

} // namespace

std::optional<std::array<std::uint8_t, ResocontoAudio::dimensione>>
ResocontoAudio::sigilla(const Crypto::SymmetricKey& chiave) const {
    std::optional<std::array<std::uint8_t, dimensione>> risultato{std::in_place};
    std::uint8_t* p = risultato->data();
    p[0] = magic[0];
    p[1] = magic[1];
    p[2] = versione;
    p[3] = fine ? 1 : 0;
    Sigillo::scrivi64(p + offsetNumero, numero);

    std::array<std::uint8_t, corpo> chiaro;
    Sigillo::scrivi64(chiaro.data(), ultimoContatore);
    Sigillo::scrivi64(chiaro.data() + 8, persi);
    ByteOrder::write16(chiaro.data() + 16, riempimentoMs);
    ByteOrder::write16(chiaro.data() + 18, bersaglioMs);
    ByteOrder::write32(chiaro.data() + 20, vuoti);
    chiaro[24] = suona ? 1 : 0;

    const auto aad = std::span<const std::uint8_t>(p, intestazione);
    const auto uscita = std::span<std::uint8_t>(*risultato).subspan(intestazione);
    if (!Crypto::sealInto(chiave, Sigillo::nonce(prefissoNonce, numero), chiaro, aad, uscita))
        return std::nullopt;
    return risultato;
}

std::optional<std::uint64_t> ResocontoAudio::numeroDi(std::span<const std::uint8_t> resoconto) {
    if (resoconto.size() != dimensione || resoconto[0] != magic[0] || resoconto[1] != magic[1] ||
        resoconto[2] != versione)
        return std::nullopt;
    return Sigillo::leggi64(resoconto.data() + offsetNumero);
}

std::optional<ResocontoAudio> ResocontoAudio::apri(std::span<const std::uint8_t> resoconto,
                                                   const Crypto::SymmetricKey& chiave,
                                                   FinestraRipetizioni* finestra) {
    const std::optional<std::uint64_t> numero = numeroDi(resoconto);
    if (!numero) return std::nullopt;
    if (finestra && !finestra->accetta(*numero)) return std::nullopt;

    std::array<std::uint8_t, corpo> chiaro;
    if (!Crypto::openInto(chiave, Sigillo::nonce(prefissoNonce, *numero), resoconto.subspan(intestazione),
                          resoconto.first(intestazione), chiaro))
        return std::nullopt;
    if (chiaro[24] > 1) return std::nullopt;

    ResocontoAudio r;
    r.numero = *numero;
    r.ultimoContatore = Sigillo::leggi64(chiaro.data());
    r.persi = Sigillo::leggi64(chiaro.data() + 8);
    r.riempimentoMs = ByteOrder::read16(chiaro.data() + 16);
    r.bersaglioMs = ByteOrder::read16(chiaro.data() + 18);
    r.vuoti = ByteOrder::read32(chiaro.data() + 20);
    r.suona = chiaro[24] == 1;
    r.fine = (resoconto[3] & 0x01) != 0;
    if (finestra) finestra->registra(*numero);
    return r;
}

} // namespace orvanto
