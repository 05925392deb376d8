#pragma once

namespace orvanto {

// The local answer to a request to act as a screen.
enum class DecisioneSchermo {
    consentiSempre,   // allow and remember
    consentiUnaVolta, // allow this time
    rifiuta,
    blocca,     // refuse and remember the block
    annullaQui, // the user cancelled
    occupato,   // answer busy
};

} // namespace orvanto
