#include "foundation/stream/PacchettoAudio.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "foundation/stream/FinestraRipetizioni.hpp"
#include "foundation/stream/Sigillo.hpp"

#include <algorithm>
#include <bit>
#include <type_traits>

static_assert(orvanto::PacchettoAudio::dimensione == 992);

namespace orvanto {
namespace {

constexpr std::size_t offsetContatore = 4;
constexpr std::size_t offsetVolume = 12;
constexpr std::size_t offsetFotogrammi = 14;

bool intestazioneValida(std::span<const std::uint8_t> p) {
    return p.size() == PacchettoAudio::dimensione && p[0] == PacchettoAudio::magic[0] &&
           p[1] == PacchettoAudio::magic[1] && p[2] == PacchettoAudio::versione &&
           ByteOrder::read16(p.data() + offsetFotogrammi) == PacchettoAudio::fotogrammiPerPacchetto;
}

// Samples travel low byte first, which is how a little-endian host holds
// them: there the cipher reads and writes the sample arrays themselves, and
// only a big-endian host swaps.
void ordineDelFilo(std::span<std::int16_t> campioni) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::int16_t& c : campioni) {
            const auto u = static_cast<std::uint16_t>(c);
            c = static_cast<std::int16_t>(static_cast<std::uint16_t>((u << 8) | (u >> 8)));
        }
    }
}

template <typename Campione> auto comeByte(std::span<Campione> campioni) {
    using Byte = std::conditional_t<std::is_const_v<Campione>, const std::uint8_t, std::uint8_t>;
    return std::span<Byte>(reinterpret_cast<Byte*>(campioni.data()), campioni.size_bytes());
}

} // namespace

std::optional<std::array<std::uint8_t, PacchettoAudio::dimensione>>
PacchettoAudio::sigilla(std::uint64_t contatore, bool muto, std::uint16_t volume,
                        std::span<const std::int16_t> campioni, const Crypto::SymmetricKey& chiave) {
    // Every path returns this one object, so the packet is built where the
    // caller receives it and never copied.
    std::optional<std::array<std::uint8_t, dimensione>> risultato{std::in_place};
    if (campioni.size() != PacchettoAudio::campioni) {
        risultato.reset();
        return risultato;
    }

    std::uint8_t* p = risultato->data();
    p[0] = magic[0];
    p[1] = magic[1];
    p[2] = versione;
    p[3] = muto ? 1 : 0;
    Sigillo::scrivi64(p + offsetContatore, contatore);
    ByteOrder::write16(p + offsetVolume, volume);
    ByteOrder::write16(p + offsetFotogrammi, static_cast<std::uint16_t>(fotogrammiPerPacchetto));

    std::span<const std::int16_t> chiaro = campioni;
    std::array<std::int16_t, PacchettoAudio::campioni> scambiati;
    if constexpr (std::endian::native != std::endian::little) {
        std::copy(campioni.begin(), campioni.end(), scambiati.begin());
        ordineDelFilo(scambiati);
        chiaro = scambiati;
    }

    const auto aad = std::span<const std::uint8_t>(p, intestazione);
    const auto uscita = std::span<std::uint8_t>(*risultato).subspan(intestazione);
    if (!Crypto::sealInto(chiave, Sigillo::nonce(prefissoNonce, contatore), comeByte(chiaro), aad, uscita))
        risultato.reset();
    return risultato;
}

std::optional<std::uint64_t> PacchettoAudio::contatore(std::span<const std::uint8_t> pacchetto) {
    if (!intestazioneValida(pacchetto)) return std::nullopt;
    return Sigillo::leggi64(pacchetto.data() + offsetContatore);
}

std::optional<PacchettoAudioAperto> PacchettoAudio::apri(std::span<const std::uint8_t> pacchetto,
                                                         const Crypto::SymmetricKey& chiave,
                                                         FinestraRipetizioni* finestra) {
    // One object returned on every path, as in sigilla; the samples are
    // decrypted straight into it.
    std::optional<PacchettoAudioAperto> aperto{std::in_place};
    const std::optional<std::uint64_t> numero = contatore(pacchetto);
    if (!numero || (finestra && !finestra->accetta(*numero)) ||
        !Crypto::openInto(chiave, Sigillo::nonce(prefissoNonce, *numero), pacchetto.subspan(intestazione),
                          pacchetto.first(intestazione),
                          comeByte(std::span<std::int16_t>(aperto->campioni)))) {
        aperto.reset();
        return aperto;
    }
    ordineDelFilo(aperto->campioni);
    aperto->contatore = *numero;
    aperto->muto = (pacchetto[3] & 0x01) != 0;
    aperto->volume = ByteOrder::read16(pacchetto.data() + offsetVolume);
    if (finestra) finestra->registra(*numero);
    return aperto;
}

} // namespace orvanto
