#pragma once

#include "connector/Comando.hpp"
#include "connector/EsitoComando.hpp"
#include "foundation/Frase.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvanto {

class Defaults;
class WorkQueue;

namespace L10n {
class Tables;
}

// The commands that come from outside (links), their gates (Lockdown, the
// user's switch, consent) and the one activity log of what assistants, links
// and permission choices did. Main thread only.
class Comandi {
public:
    static constexpr std::string_view cambiato = "Orvanto.Comandi.cambiato";
    static constexpr std::string_view chiaveRegistro = "connettore.registro";
    // A stored log that was not a list, kept for a look before an append replaces it.
    static constexpr std::string_view chiaveIlleggibile = "connettore.registro.illeggibile";
    static constexpr std::string_view chiaveComandiEsterni = "connettore.comandiEsterni";
    static constexpr std::string_view prefissoSempre = "connettore.sempre.";
    static constexpr std::size_t righeMassime = 100;
    // Links from any local program wait for the launch: no more than these.
    static constexpr std::size_t attesaMassima = 16;

    // One line of the activity log.
    struct Voce {
        std::chrono::system_clock::time_point ora;
        std::string testo;
        bool ok = false;
        std::optional<Frase> frase;

        // The phrase in the current language, else the stored text.
        std::string descrizione() const;
        std::string descrizione(const L10n::Tables& tabelle) const;
    };

    // The verdict on one command.
    struct Rifiuta {
        Frase motivo;
        bool operator==(const Rifiuta&) const = default;
    };
    struct Esegui {
        bool operator==(const Esegui&) const = default;
    };
    struct ChiediDiAccendere {
        bool operator==(const ChiediDiAccendere&) const = default;
    };
    struct ChiediConsenso {
        bool operator==(const ChiediConsenso&) const = default;
    };
    using Decisione = std::variant<Rifiuta, Esegui, ChiediDiAccendere, ChiediConsenso>;

    struct Dipendenze {
        Defaults& preferenze;
        WorkQueue& principale;
        // Lockdown::attivo, read afresh at each decision.
        std::function<bool()> lockdown;
    };

    // A modal question: the index of the button pressed; the last button
    // answers Escape and every other way out. Unset: the last button.
    using Domanda = std::function<std::size_t(const std::string& titolo, const std::string& testo,
                                              const std::vector<std::string>& pulsanti)>;
    // A notice that does not take the focus.
    using Avviso = std::function<void(const std::string& titolo, const std::string& testo)>;

    static Comandi& condiviso();

    explicit Comandi(Dipendenze dipendenze);
    Comandi(const Comandi&) = delete;
    Comandi& operator=(const Comandi&) = delete;

    // Filled by the application's windows.
    Domanda domanda;
    Avviso avviso;

    // Installed by the application at launch; a returned outcome ends the command with it.
    std::function<std::optional<EsitoComando>(Comando)> fattibile;
    std::function<EsitoComando(std::optional<std::string> nome)> estendiVerso;
    // Runs a command. Setting it decides the commands that waited for it, on
    // a later turn of the main queue.
    void esegui(std::function<EsitoComando(Comando)> esegui);
    // The one installed; empty until then.
    const std::function<EsitoComando(Comando)>& esecutore() const { return esegui_; }

    // The activity log, oldest first; read from the settings at first use.
    const std::vector<Voce>& registro();
    // A line, and whether what it tells succeeded: kept, stored, announced.
    void registra(const Frase& frase, bool ok);
    void svuotaRegistro();

    void ricevi(const std::string& indirizzo);
    static std::optional<Comando> comando(const std::string& indirizzo);
    // The device the link names ("mac", "name" or "nome"), trimmed.
    static std::optional<std::string> destinazione(const std::string& indirizzo);
    void decidi(Comando comando, const std::optional<std::string>& destinazione);

    bool comandiEsterni() const;
    void comandiEsterni(bool valore);
    bool sempre(Comando comando) const;
    void impostaSempre(Comando comando, bool valore);
    void mostraAvviso(const std::string& titolo, const std::string& testo);

    std::size_t inAttesa() const { return inAttesa_.size(); }

private:
    using Attesa = std::pair<Comando, std::optional<std::string>>;

    void carica();
    void salva();
    void riprendiInAttesa();
    Decisione verdetto(Comando comando, const std::optional<std::string>& destinazione) const;
    std::size_t chiedi(const std::string& titolo, const std::string& testo, const std::vector<std::string>& pulsanti);
    // After a question: false when this object went away meanwhile or
    // Lockdown came on (the command is then refused).
    bool puoProseguire(Comando comando, const std::weak_ptr<void>& vita);
    void rifiuta(Comando comando, const Frase& motivo);
    void avvia(Comando comando, const std::optional<std::string>& destinazione);
    void concludi(Comando comando, const EsitoComando& esito, const std::optional<std::string>& destinazione);

    Dipendenze dipendenze_;
    std::function<EsitoComando(Comando)> esegui_;
    std::vector<Attesa> inAttesa_;
    bool attesaPiena_ = false;
    std::optional<std::vector<Voce>> registro_;
    std::shared_ptr<void> vita_ = std::make_shared<int>(0);
};

} // namespace orvanto
