#pragma once

#include "connector/AzioneAI.hpp"
#include "connector/EsecutoreAzioni.hpp"
#include "connector/EsitoAzione.hpp"
#include "foundation/Frase.hpp"
#include "guide/GDSection.hpp"
#include "mirror/DispositivoUSB.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "transfer/ValoriWidget.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvanto {

class Anonimato;
class Defaults;

// What the assistants' tools and actions read of the devices. Settable: the
// defaults read the shared engines.
// The screen devices found now (the screen engine's found list).
extern std::function<std::vector<DispositivoSchermo>()> dispositiviSchermo;
// Extends onto that device; the application installs the quick picker's choice.
extern std::function<void(const DispositivoSchermo&)> estendiSuSchermo;
// The iPhones and iPads that can be mirrored (the mirror engine's connected devices).
extern std::function<std::vector<DispositivoUSB>()> dispositiviSpecchio;
// The ids of the devices being mirrored now.
extern std::function<std::set<std::string>()> specchiAttivi;

// The actions assistants may run and the user's standing permissions for
// them: always-allowed actions, automatic mode and how Lockdown suspends it.
// Every change logs a line and posts Assistenti::cambiato. The requests
// themselves are not run yet: every action answers at once that actions are
// not available. Main thread only.
class AzioniAssistenti : public EsecutoreAzioni {
public:
    static constexpr std::string_view prefissoSempre = "connettore.ai.sempre.";
    static constexpr std::string_view chiaveAutomatico = "connettore.ai.automatico";
    static constexpr std::string_view automaticoPrimaDelLockdown = "connettore.ai.automatico.primaDelLockdown";

    // The user's answer to a confirmation.
    enum class Risposta : std::uint8_t { sempre, ora, no, nessuna };
    using Pulsanti = std::vector<std::pair<std::string, Risposta>>;

    // One action's permission as the user sees it.
    enum class StatoPermesso : std::uint8_t { sempre, primaVolta, ogniVolta, maiChiede };

    // The verdict on one request.
    struct Chiedi {
        // Whether the question offers to allow it always.
        bool conSempre = false;
        bool operator==(const Chiedi&) const = default;
    };
    struct Rifiuta {
        Frase motivo;
        bool operator==(const Rifiuta&) const = default;
    };
    struct Esegui {
        // Run only because automatic mode is on.
        bool automatico = false;
        bool operator==(const Esegui&) const = default;
    };
    using Decisione = std::variant<Chiedi, Rifiuta, Esegui>;

    struct Dipendenze {
        Defaults& preferenze;
        // Lockdown::attivo, read afresh each time.
        std::function<bool()> lockdown;
        // A line of the activity log.
        std::function<void(const Frase& frase, bool ok)> registra;
        // Whether the assistants' connector is switched on.
        std::function<bool()> connettoreAcceso;
    };

    // Posted on the default centre after an assistant changed a setting that
    // a window shows; observers read the setting again.
    static constexpr std::string_view impostazioniCambiateDaUnAssistente = "Orvanto.impostazioniCambiateDaUnAssistente";

    // The corner widget's four settings.
    struct Riquadro {
        bool acceso = true;
        ModoWidget modo = ModoWidget::sempre;
        AngoloWidget angolo = AngoloWidget::bassoDestra;
        MisuraWidget misura = MisuraWidget::medio;

        // Assistants' words for each value, by raw value.
        static constexpr std::array<std::string_view, 2> paroleModo{"always", "at_corner"};
        static constexpr std::array<std::string_view, 4> paroleAngolo{"top_left", "top_right", "bottom_left",
                                                                      "bottom_right"};
        static constexpr std::array<std::string_view, 3> paroleMisura{"small", "medium", "large"};

        // In the user's words.
        std::string descrizione() const;
        // {"on", "mode", "corner", "size"}, each value in the assistants' words.
        nlohmann::json dati() const;
    };

    static AzioniAssistenti& condiviso();

    // Registers for Lockdown's changes and brings automatic mode in line
    // with Lockdown at once, so a start under Lockdown never runs it.
    explicit AzioniAssistenti(Dipendenze dipendenze);
    AzioniAssistenti(const AzioniAssistenti&) = delete;
    AzioniAssistenti& operator=(const AzioniAssistenti&) = delete;

    // Asks the user without blocking; `fine` hears the answer once. Filled
    // by the application's windows with the confirmation alert.
    std::function<void(const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                       std::function<void(Risposta)> fine)>
        chiedi;
    // Ends the pending confirmation, if any, with that answer.
    std::function<void(Risposta)> chiudiConferma;
    std::function<bool()> connettoreAcceso;
    // True while a question waits for the user.
    bool inAttesa = false;
    std::function<void(GDSection sezione, std::optional<std::string> ancora)> apriGuida;

    // Lockdown refuses everything; the never-asking actions run; sending
    // files and controlling another computer are asked every time, automatic
    // mode included; then automatic mode or an always-permission runs it.
    static Decisione decidi(AzioneAI azione, bool lockdown, bool sempre, bool automatico);

    bool sempreConsentita(AzioneAI azione) const;
    StatoPermesso statoPermesso(AzioneAI azione) const;
    void consentiSempre(AzioneAI azione, bool valore);
    // The visible actions allowed always, in declaration order.
    std::vector<AzioneAI> azioniConsentite() const;
    void revocaTutte();
    // Stored on and Lockdown off.
    bool automatico() const;
    void automatico(bool valore);

    void esegui(const std::string& azione, const nlohmann::json& argomenti, const std::string& cliente,
                Anonimato& anonimato, Completamento completamento) override;

    // The connector was switched off: the pending question ends with `no`,
    // automatic mode goes off and is not restored after Lockdown.
    void connettoreSpento();

    // One dictionary per device, in order: "name" (its service name where
    // two share a name) through `anonimato`, "connection", "device".
    static nlohmann::json elencoDispositivi(const std::vector<DispositivoSchermo>& dispositivi, Anonimato& anonimato);
    // One dictionary per device, in order: "name" through `anonimato`,
    // "kind" and "mirroring" (its id is among `specchiAttivi`).
    static nlohmann::json elencoSpecchio(const std::vector<DispositivoUSB>& dispositivi, Anonimato& anonimato);

private:
    void sincronizzaLockdown();
    // Writes a flag only when it changes.
    void scrivi(std::string_view chiave, bool valore);
    void annuncia() const;

    Dipendenze dipendenze_;
    NotificationCenter::Registration osservaLockdown_;
};

} // namespace orvanto
