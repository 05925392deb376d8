#pragma once

#include "transfer/ConsensiFile.hpp"

#include <functional>
#include <string>

namespace orvanto {

// What the consent and the code display need of the transfer window; the
// window fills it at launch, and it is used on the main thread only. Until
// then it shows nothing (logged once), so a question lapses unanswered.
struct PortaFinestraFT {
    // Shows the incoming question with a countdown of `secondi`, raising
    // and activating the window; the choice goes to `risposta`.
    std::function<void(const std::string& nome, const std::string& codice, int secondi,
                       ConsensiFile::Risposta risposta)>
        mostraInArrivo;
    std::function<void()> chiudiInArrivo;
    // Shows the code the other side is asking its user to compare.
    std::function<void(const std::string& nome, const std::string& codice)> mostraInUscita;
    std::function<void()> chiudiInUscita;

    static PortaFinestraFT& attuale();
    static void imposta(PortaFinestraFT porta);
};

} // namespace orvanto
