#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// Turns a screen's name given as free text (an outside command, an
// assistant) into one of the screens found: case, accents, width,
// punctuation, a leading article and extra words are tolerated; a bare
// "yes" is an answer, not a name; several fitting screens are reported, not
// guessed between. Pure functions: any thread.
struct SCNomeDetto {
    struct Esito {
        enum class Tipo { trovato, ambiguo, conferma, nessuno };
        Tipo tipo = Tipo::nessuno;
        std::string servizio;            // for trovato
        std::vector<std::string> nomi;   // for ambiguo, in candidate order
        bool operator==(const Esito&) const = default;
    };

    // (nome, servizio) of each screen found, in the engine's order.
    using Candidati = std::vector<std::pair<std::string, std::string>>;

    static Esito cerca(const std::string& detto, const Candidati& candidati);
    // Lower-case words of letters and digits joined by single spaces, folded
    // for case, accents and compatibility forms; empty when none.
    static std::string normalizza(const std::string& testo);
    // `normalizza` without the filler words in front ("sul", "the"), the
    // last word always kept.
    static std::string pulisci(const std::string& testo);
};

} // namespace orvanto
