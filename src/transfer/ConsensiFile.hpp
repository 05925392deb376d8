#pragma once

#include "transfer/IdentitaFile.hpp"

#include <cstdint>
#include <functional>
#include <span>

namespace orvanto {

// The receiving user's answer to an incoming peer.
enum class DecisioneFile {
    consentiSempre,   // allow, and remember
    consentiUnaVolta, // allow for now
    rifiuta,
    blocca,       // refuse, and remember
    senzaRisposta // the question closed without a choice
};

// What the consent decision needs of the rest of the application. `chiedi`
// and `domandaDecaduta` run on the main queue, the others on the session's
// thread; `lasciaDomanda` follows every `prendiDomanda` that said yes.
struct ConsensiFile {
    using Chiave = std::span<const std::uint8_t>;
    using Risposta = std::function<void(DecisioneFile)>;

    std::function<bool(Chiave)> rifiutato;
    std::function<bool(Chiave)> consentitoSempre;
    std::function<bool(Chiave)> perOra;
    std::function<bool()> prendiDomanda;
    std::function<void()> lasciaDomanda;
    // Shows the question; the reply takes the user's choice, or senzaRisposta.
    std::function<void(const AltroCapoFile&, Risposta)> chiedi;
    // Takes the unanswered question away: true when it expired, false when the sender left.
    std::function<void(const AltroCapoFile&, bool scaduta)> domandaDecaduta;
    std::function<void(const AltroCapoFile&, DecisioneFile)> ricorda;
    std::function<void(const AltroCapoFile&)> respintoDaSolo;
    std::function<bool()> occupatoAltrove;
};

} // namespace orvanto
