#include "foundation/stream/PacchettoSchermo.hpp"

#include "foundation/stream/FinestraRipetizioni.hpp"
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/ResocontoAudio.hpp"
#include "foundation/stream/Sigillo.hpp"

#include <algorithm>

// The three sealed records may share a key, so their nonces must never meet.
static_assert(orvanto::PacchettoAudio::prefissoNonce != orvanto::ResocontoAudio::prefissoNonce);
static_assert(orvanto::PacchettoAudio::prefissoNonce != orvanto::PacchettoSchermo::prefissoNonce);
static_assert(orvanto::ResocontoAudio::prefissoNonce != orvanto::PacchettoSchermo::prefissoNonce);
static_assert(orvanto::PacchettoSchermo::minimo == 29);

namespace orvanto {
namespace {

constexpr std::size_t offsetContatoreSchermo = 4;

} // namespace

std::array<std::uint8_t, PacchettoSchermo::lunghezzaIntestazione>
PacchettoSchermo::intestazione(std::uint64_t contatore, bool keyframe, bool hevc) {
    std::array<std::uint8_t, lunghezzaIntestazione> h{};
    h[0] = magic[0];
    h[1] = magic[1];
    h[2] = versione;
    h[3] = static_cast<std::uint8_t>((keyframe ? flagKeyframe : 0) | (hevc ? flagHevc : 0));
    Sigillo::scrivi64(h.data() + offsetContatoreSchermo, contatore);
    return h;
}

std::optional<std::vector<std::uint8_t>> PacchettoSchermo::sigilla(std::uint64_t contatore, bool keyframe,
                                                                   bool hevc,
                                                                   std::span<const std::uint8_t> fotogramma,
                                                                   const Crypto::SymmetricKey& chiave) {
    if (fotogramma.empty()) return std::nullopt;

    const auto h = intestazione(contatore, keyframe, hevc);
    std::optional<std::vector<std::uint8_t>> risultato{std::in_place};
    // One allocation of exactly the sealed size; the cipher writes in place.
    risultato->resize(lunghezzaIntestazione + fotogramma.size() + etichetta);
    std::copy(h.begin(), h.end(), risultato->begin());
    const auto uscita = std::span<std::uint8_t>(*risultato).subspan(lunghezzaIntestazione);
    if (!Crypto::sealInto(chiave, Sigillo::nonce(prefissoNonce, contatore), fotogramma, h, uscita))
        return std::nullopt;
    return risultato;
}

std::optional<std::uint64_t> PacchettoSchermo::contatore(std::span<const std::uint8_t> sigillato) {
    if (sigillato.size() < minimo || sigillato[0] != magic[0] || sigillato[1] != magic[1] ||
        sigillato[2] != versione)
        return std::nullopt;
    return Sigillo::leggi64(sigillato.data() + offsetContatoreSchermo);
}

std::optional<FotogrammaAperto> PacchettoSchermo::apri(std::span<const std::uint8_t> sigillato,
                                                       const Crypto::SymmetricKey& chiave,
                                                       FinestraRipetizioni* finestra) {
    const std::optional<std::uint64_t> numero = contatore(sigillato);
    if (!numero) return std::nullopt;
    if (finestra && !finestra->accetta(*numero)) return std::nullopt;

    std::optional<FotogrammaAperto> aperto{std::in_place};
    aperto->carico.resize(sigillato.size() - lunghezzaIntestazione - etichetta);
    if (!Crypto::openInto(chiave, Sigillo::nonce(prefissoNonce, *numero),
                          sigillato.subspan(lunghezzaIntestazione), sigillato.first(lunghezzaIntestazione),
                          aperto->carico))
        return std::nullopt;
    aperto->contatore = *numero;
    aperto->keyframe = (sigillato[3] & flagKeyframe) != 0;
    aperto->hevc = (sigillato[3] & flagHevc) != 0;
    if (finestra) finestra->registra(*numero);
    return aperto;
}

} // namespace orvanto
