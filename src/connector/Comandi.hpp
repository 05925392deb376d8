#pragma once

#include "connector/Comando.hpp"
#include "connector/EsitoComando.hpp"
#include "foundation/Frase.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The intake of commands from outside (links, assistants). Inert until the
// gates that a command must pass (Lockdown, the user's switch for external
// commands, consent) exist: it logs what it receives and runs nothing.
class Comandi {
public:
    // One line of the activity log.
    struct Voce {
        std::chrono::system_clock::time_point ora;
        std::string testo;
        bool ok = false;
        std::optional<Frase> frase;

        // The phrase in the current language, else the stored text.
        std::string descrizione() const;
    };

    static Comandi& condiviso();

    // The activity log, oldest first; empty until that log is kept.
    std::vector<Voce> registro;

    std::function<std::optional<EsitoComando>(Comando)> fattibile;
    std::function<EsitoComando(Comando)> esegui;
    std::function<EsitoComando(std::optional<std::string> nome)> estendiVerso;

    void ricevi(const std::string& indirizzo);
    // A line of the activity log, and whether what it tells succeeded. Until
    // that log exists, it goes to the diagnostic log.
    void registra(const Frase& frase, bool ok);
};

} // namespace orvanto
