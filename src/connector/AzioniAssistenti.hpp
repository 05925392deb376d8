#pragma once

#include "connector/AzioneAI.hpp"
#include "connector/Comando.hpp"
#include "connector/EsecutoreAzioni.hpp"
#include "connector/EsitoAzione.hpp"
#include "connector/EsitoComando.hpp"
#include "control/BordoDiUscita.hpp"
#include "foundation/AppRole.hpp"
#include "foundation/Frase.hpp"
#include "foundation/network/MacDaComandare.hpp"
#include "platform/dispatch/Clock.hpp"
#include "guide/GDSection.hpp"
#include "mirror/DispositivoUSB.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "transfer/MacTrovato.hpp"
#include "transfer/ValoriWidget.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/types.h>

namespace orvanto {

class Anonimato;
class Comandi;
class Defaults;
class MotoreControllo;
class MotoreTrasferimento;
struct StatoSchermo;
class WorkQueue;

// What the assistants' tools and actions read of the devices. Settable: the
// defaults read the shared engines.
// The screen devices found now (the screen engine's found list).
extern std::function<std::vector<DispositivoSchermo>()> dispositiviSchermo;
// Since when the screen engine's discovery has been looking (its ricercaDa).
extern std::function<std::optional<Clock::TimePoint>()> ricercaSchermoDa;
// Extends onto that device; the application installs the quick picker's choice.
extern std::function<void(const DispositivoSchermo&)> estendiSuSchermo;
// The iPhones and iPads that can be mirrored (the mirror engine's connected devices).
extern std::function<std::vector<DispositivoUSB>()> dispositiviSpecchio;
// The ids of the devices being mirrored now.
extern std::function<std::set<std::string>()> specchiAttivi;
// What the mirroring and mail actions do; the application installs the
// mirror and screen engines' values, the mail ones are the desktop's.
extern std::function<void(const std::string& id, const std::string& nome)> avviaSpecchio;
extern std::function<void(const std::string& id, const std::string& nome)> fermaSpecchio;
// The permission mirroring lacks is the camera's.
extern std::function<bool()> mancaFotocamera;
// Mirroring waits while this computer serves as a screen.
extern std::function<bool()> specchioInPausa;
// The iPhone or iPad this computer extends onto over a cable.
extern std::function<std::optional<std::string>()> schermoIOSViaCavo;
// Opens a new mail in the user's mail program, one file attached; false
// when it could not be handed over.
extern std::function<bool(const std::string& destinatario, const std::string& oggetto, const std::string& corpo,
                          const std::filesystem::path& allegato)>
    componiMail;
// Shows the file selected in the file manager.
extern std::function<void(const std::filesystem::path& file)> mostraNelFinder;

// A name an assistant gave, as it is compared: spaces and quotation marks
// trimmed from both ends, then lower case.
std::string pulisciNome(std::string_view nome);

// The actions assistants may run and the user's standing permissions for
// them: always-allowed actions, automatic mode and how Lockdown suspends it,
// and the road of every request: decided, prepared, put to the user when
// needed, run, logged once and answered once. A permission change logs a
// line and posts Assistenti::cambiato. Main thread only.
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

    // A prepared action: what the confirmation says, and what runs.
    struct Piano {
        std::string titolo;
        std::string testo;
        // The accepting button; none: the default text.
        std::optional<std::string> pulsanteSi;
        // Who or what the action acts on; the plan made again after the
        // user's yes must name the same, or nothing runs.
        std::string bersaglio;
        std::function<EsitoAzione()> fai;
        // In place of `fai`, for work that must not hold up the main queue:
        // it hears the outcome once, on the main queue.
        std::function<void(std::function<void(EsitoAzione)>)> faiAsincrono = {};
    };
    // The computer named is not among those found, and their discovery
    // began less than the settle time ago: asked again until `fino`, then
    // answered with `rifiuto`.
    struct Attesa {
        Clock::TimePoint fino;
        EsitoAzione rifiuto;
    };
    // Ready with a plan (pronta), already answered (fatta), or not yet.
    using Preparazione = std::variant<Piano, EsitoAzione, Attesa>;

    // How long a discovery just begun is given to find a computer named:
    // about what it takes on a cable here, a re-browse included.
    static constexpr std::chrono::seconds assestamentoScoperta{5};
    // How often a waiting request looks again.
    static constexpr std::chrono::milliseconds passoAttesa{250};

    // The diagnostic log as the support actions use it.
    struct Diagnostica {
        std::function<bool()> attiva;
        // The new file, or none when it cannot be made.
        std::function<std::optional<std::filesystem::path>()> avvia;
        // The file just closed, or none.
        std::function<std::optional<std::filesystem::path>()> ferma;
        // The logs, newest first.
        std::function<std::vector<std::filesystem::path>()> elenco;
    };

    using Preparatore =
        std::function<Preparazione(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                                   Anonimato& anonimato)>;

    struct Dipendenze {
        Defaults& preferenze;
        // Lockdown::attivo, read afresh each time.
        std::function<bool()> lockdown;
        // A line of the activity log.
        std::function<void(const Frase& frase, bool ok)> registra;
        // Whether the assistants' connector is switched on.
        std::function<bool()> connettoreAcceso;
        // Mouse-and-keyboard sharing, and file transfer, paused for a
        // screen extension.
        std::function<bool()> controlloInPausa = [] { return false; };
        std::function<bool()> trasferimentoInPausa = [] { return false; };
        // A screen of this computer is the virtual display.
        std::function<bool()> schermoVirtualePresente = [] { return false; };
        Diagnostica diagnostica = {};
        // In place of `prepara`, for tests of the road alone.
        Preparatore prepara = {};
        // What the switching and setting actions act on.
        std::function<MotoreControllo&()> controllo = {};
        std::function<MotoreTrasferimento&()> trasferimento = {};
        std::function<Comandi&()> comandi = {};
        // Absent while no role runs.
        std::function<std::optional<AppRole>()> ruolo = [] { return std::optional<AppRole>(); };
        // The folder an arrival folder must lie within.
        std::function<std::filesystem::path()> casa = {};
        // Comandi::fattibile as the application installed it; none: no check.
        std::function<std::optional<EsitoComando>(Comando)> fattibile = {};
        // Why no screen device is found, from the screen engine's state.
        std::function<Frase()> rifiutoSchermo = [] { return statoSchermo(); };
        // How the edition's copy onto a stick writes its bytes; none: ::write.
        std::function<ssize_t(int fd, const void* dati, std::size_t quanti)> scritturaChiavetta = {};
        // The queue requests wait on, whose clock the engines' discovery
        // times are read on; none: the shared main queue.
        WorkQueue* principale = nullptr;
        Clock::Duration assestamento = assestamentoScoperta;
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
        bool operator==(const Riquadro&) const = default;

        // One argument's word: absent (no value, no error), a value, or
        // present but no known word.
        template <class Valore>
        struct Parola {
            std::optional<Valore> valore;
            bool errore = false;
        };
        static Parola<ModoWidget> modoDa(const nlohmann::json& argomenti);
        static Parola<AngoloWidget> angoloDa(const nlohmann::json& argomenti);
        static Parola<MisuraWidget> misuraDa(const nlohmann::json& argomenti);
    };

    // A folder an assistant named: the one to use, or why not.
    struct SceltaCartella {
        std::optional<std::filesystem::path> percorso;
        std::optional<Frase> problema;
    };
    // `valore` is the "folder" argument (null when absent). Resolved and
    // checked now: it must exist, lie within `casa` and be no hidden,
    // library or bundle folder. Creates nothing.
    static SceltaCartella sceltaCartella(const nlohmann::json& valore, const MotoreTrasferimento& trasferimento,
                                         const std::filesystem::path& casa);
    // The arguments applied to `attuale`, or the refusal.
    static std::variant<Riquadro, Frase> sceltaRiquadro(const nlohmann::json& argomenti, const Riquadro& attuale);
    // "left" or "right", in any case, spaces around.
    static std::optional<BordoDiUscita> sceltaBordo(const nlohmann::json& valore);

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

    // `anonimato` outlives the completion. An unknown action name is an error.
    void esegui(const std::string& azione, const nlohmann::json& argomenti, const std::string& cliente,
                Anonimato& anonimato, Completamento completamento) override;
    void esegui(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente, Anonimato& anonimato,
                Completamento completamento);

    // Looks at the feature the action touches: answers at once, or gives
    // the plan. Changes nothing.
    Preparazione prepara(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                         Anonimato& anonimato);
    // Shows the confirmation alert through `conferma`, 45 s at most.
    void chiediConferma(const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                        std::function<void(Risposta)> fine);
    // The confirmation alert: title, text, buttons, time-out, answer.
    std::function<void(const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                       std::chrono::seconds scadenza, std::function<void(Risposta)> fine)>
        conferma;

    // The tool result: "action", "result", then the outcome's data; no
    // six-digit code in it whatever the anonymity switch.
    static RispostaAttrezzo risposta(AzioneAI azione, const EsitoAzione& esito, Anonimato& anonimato);
    // The activity line of an answered request.
    void registraEsito(AzioneAI azione, const Frase& cliente, const EsitoAzione& esito, bool automatico);

    // The refusal of a screen action when no screen device is found.
    static Frase statoSchermo();
    static Frase statoSchermo(const StatoSchermo& stato);
    // An outside command's outcome as the action's.
    EsitoAzione esitoDaComando(const EsitoComando& esito, AzioneAI azione) const;
    // Whether an assistant's `domanda` names `nome`, or its alias; an
    // empty name matches nothing.
    static bool nomeCorrisponde(std::string_view domanda, std::string_view nome, Anonimato& anonimato);
    // The refusal naming the Macs found, quoted, or saying none was found.
    static Frase macSconosciuto(const std::vector<std::string>& nomi);
    // The devices' names, quoted, joined by ", ".
    static std::string nomiSpecchio(const std::vector<DispositivoUSB>& dispositivi);

    // The support actions.
    EsitoAzione diagnosticaAccesa();
    EsitoAzione diagnosticaSpenta(bool eraAttiva);
    // The mail program is started off the main queue; `fine` hears the
    // outcome on it.
    void mailAssistenza(const std::optional<std::string>& descrizione, std::function<void(EsitoAzione)> fine);
    struct Mail {
        std::string destinatario;
        std::string oggetto;
        std::string corpo;
    };
    // `descrizione` is the assistant's: plain text, no control characters.
    static Mail contenutoMail(const std::optional<std::string>& descrizione, const std::filesystem::path& log);

    // What a confirmed switching or setting action does, as the
    // application's own control does it.
    EsitoAzione eseguiComando(const std::function<EsitoComando(Comando)>& esegui, Comando comando,
                              AzioneAI azione) const;
    static EsitoAzione eseguiTrasferimentoAcceso(MotoreTrasferimento& motore);
    static EsitoAzione eseguiTrasferimentoSpento(MotoreTrasferimento& motore);
    static EsitoAzione eseguiControlloAcceso(MotoreControllo& motore);
    static EsitoAzione eseguiControlloSpento(MotoreControllo& motore);
    static EsitoAzione eseguiRiprendi(MotoreControllo& motore);
    static EsitoAzione eseguiStacca(MotoreControllo& motore, const std::string& cliente, const std::string& nome);
    // Not done unless the engine took the dial up.
    static EsitoAzione eseguiComanda(MotoreControllo& motore, const MacDaComandare& mac, Anonimato& anonimato);
    static EsitoAzione eseguiFermaSpecchio(const std::vector<DispositivoUSB>& dispositivi, const std::string& nomi);
    static EsitoAzione eseguiCartella(MotoreTrasferimento& motore, const std::filesystem::path& percorso,
                                      const std::string& mostrato);
    static EsitoAzione eseguiMostraCartella(MotoreTrasferimento& motore, const std::string& mostrato);
    static EsitoAzione eseguiRiquadro(MotoreTrasferimento& motore, const Riquadro& riquadro,
                                      const std::string& descrizione);
    static EsitoAzione eseguiBordo(MotoreControllo& motore, BordoDiUscita bordo);
    static EsitoAzione eseguiGuida(const std::function<void(GDSection, std::optional<std::string>)>& apri,
                                   GDSection sezione, const std::optional<std::string>& ancora,
                                   const std::string& nomeSezione, const std::string& titolo);

    // The connector was switched off: the pending question ends with `no`,
    // automatic mode goes off and is not restored after Lockdown.
    void connettoreSpento();

    // The screen device an assistant named: an exact hit on its distinct
    // name, its service name or their aliases, else the fuzzy search's
    // choice; none when the name fits none or several.
    static std::optional<DispositivoSchermo> trovaSchermo(const std::string& domanda,
                                                          const std::vector<DispositivoSchermo>& dispositivi,
                                                          Anonimato& anonimato);
    // The devices for the assistant to choose among, or why there are none.
    EsitoAzione elencoSchermi(const std::vector<DispositivoSchermo>& dispositivi, Anonimato& anonimato) const;
    Preparazione preparaEstendi(const nlohmann::json& argomenti, const std::string& cliente, Anonimato& anonimato);
    // `titolo` is the confirmation's.
    static Preparazione preparaSpecchio(const nlohmann::json& argomenti, const std::string& titolo,
                                        Anonimato& anonimato);
    // Hands the device to the quick picker, which starts extending.
    static EsitoAzione eseguiEstendi(const DispositivoSchermo& dispositivo, const std::string& nomeDistinto,
                                     Anonimato& anonimato);
    static EsitoAzione eseguiSpecchio(const std::string& id, const std::string& nome, Anonimato& anonimato);
    // The paths an assistant asked to send, checked whole: each resolved,
    // without repeats, in the order given; or the first problem found.
    struct Percorsi {
        std::vector<std::filesystem::path> buoni;
        std::optional<Frase> problema;
    };
    // `valore` is "paths" (null when absent).
    static Percorsi percorsiDaMandare(const nlohmann::json& valore);
    // "1 file", "3 files and 2 folders".
    static std::string contaElementi(int file, int cartelle);
    Preparazione preparaInvio(const nlohmann::json& argomenti, const std::string& cliente, Anonimato& anonimato);
    // Selects the destination when it is not the partner, then queues the
    // paths, resolved, only if the engine took it.
    static EsitoAzione eseguiManda(MotoreTrasferimento& motore, const MacTrovato& destinazione,
                                   const std::vector<std::filesystem::path>& percorsi, const std::string& conta,
                                   Anonimato& anonimato, std::int64_t totale);
    // `titolo` is the confirmation's.
    Preparazione preparaChiavetta(const nlohmann::json& argomenti, const std::string& titolo, Anonimato& anonimato);
    // Copies the edition onto the stick mounted at `punto` on a worker, then
    // ejects it when asked; `fine` hears the outcome on the main queue. When
    // the process ends the copy stops at the next file and leaves nothing.
    void copiaSuChiavetta(const std::filesystem::path& pacchetto, const std::filesystem::path& punto,
                          const std::string& nome, bool espelli, Anonimato& anonimato,
                          std::function<void(EsitoAzione)> fine) const;

    // One dictionary per device, in order: "name" (its service name where
    // two share a name) through `anonimato`, "connection", "device".
    static nlohmann::json elencoDispositivi(const std::vector<DispositivoSchermo>& dispositivi, Anonimato& anonimato);
    // One dictionary per device, in order: "name" through `anonimato`,
    // "kind" and "mirroring" (its id is among `specchiAttivi`).
    static nlohmann::json elencoSpecchio(const std::vector<DispositivoUSB>& dispositivi, Anonimato& anonimato);

private:
    // A request waiting for the user's answer.
    struct Richiesta {
        AzioneAI azione;
        Frase cliente;
        std::string clienteTesto;
        Anonimato* anonimato;
        Completamento completamento;
        nlohmann::json argomenti;
        std::string bersaglio;
    };

    void dopoConferma(Richiesta richiesta, Risposta risposta);
    // `esegui` again a moment later, or at `fino`.
    void aspetta(Clock::TimePoint fino, AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                 Anonimato& anonimato, Completamento completamento);
    WorkQueue& principale() const;
    // `rifiuto` for a computer named but not found: at once, or once a
    // discovery begun at `da` has had the settle time.
    Preparazione nonTrovato(std::optional<Clock::TimePoint> da, EsitoAzione rifiuto) const;
    // Runs the plan; `fine` hears its outcome once, now or on a later turn
    // of the main queue while this lives.
    void avvia(Piano& piano, std::function<void(const EsitoAzione&)> fine);
    void concludi(AzioneAI azione, const Frase& cliente, Anonimato& anonimato, const Completamento& completamento,
                  const EsitoAzione& esito, bool automatico);
    // `prepara`, or the test's in its place.
    Preparazione preparazione(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                              Anonimato& anonimato);
    // The rows that switch a feature, set a setting or act on a named
    // computer; `titolo` is the default title.
    Preparazione preparaCambio(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                               Anonimato& anonimato, const std::string& titolo);
    Preparazione preparaComanda(const nlohmann::json& argomenti, const std::string& cliente, Anonimato& anonimato);
    Preparazione preparaFermaSpecchio(const nlohmann::json& argomenti, Anonimato& anonimato, const std::string& titolo);
    Preparazione preparaCartella(const nlohmann::json& argomenti, const std::string& titolo);
    Preparazione preparaRiquadro(const nlohmann::json& argomenti, const std::string& titolo);
    Preparazione preparaBordo(const nlohmann::json& argomenti, const std::string& titolo);
    Preparazione preparaGuida(const nlohmann::json& argomenti, const std::string& titolo);
    void sincronizzaLockdown();
    // Writes a flag only when it changes.
    void scrivi(std::string_view chiave, bool valore);
    void annuncia() const;

    Dipendenze dipendenze_;
    NotificationCenter::Registration osservaLockdown_;
    // The continuation of a question holds it weakly.
    std::shared_ptr<void> vita_ = std::make_shared<int>(0);
};

} // namespace orvanto
