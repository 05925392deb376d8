#pragma once

#include "control/BordoDiUscita.hpp"
#include "control/GeometriaScrivania.hpp"
#include "control/RigaRegistroControllo.hpp"
#include "control/SchermoDelMac.hpp"
#include "control/TettoPressioni.hpp"
#include "control/VegliaBlocco.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/MacDaComandare.hpp"
#include "peer/Chiamante.hpp"
#include "peer/DimensioneSchermo.hpp"
#include "peer/Messaggio.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/input/EventPoster.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/session/LoginSession.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class AscoltatoreControllo;
class Attuatore;
class CanaleControllo;
class ChiamataInCorso;
class Clipboard;
class Defaults;
class Intercettatore;
class ScopertaControllo;
class Tendina;
class WorkQueue;

// The state of the link with the other computer.
struct StatoPonte {
    enum class Caso { inAscolto, inCorso, collegato, spento, senzaCavo };

    Caso caso = Caso::spento;
    std::uint16_t porta = 0; // inAscolto
    std::string nome;        // inCorso, collegato
    bool comando = false;    // collegato: this computer commands

    static StatoPonte inAscolto(std::uint16_t porta) { return {Caso::inAscolto, porta, {}, false}; }
    static StatoPonte inCorso(std::string nome) { return {Caso::inCorso, 0, std::move(nome), false}; }
    static StatoPonte collegato(std::string nome, bool comando) {
        return {Caso::collegato, 0, std::move(nome), comando};
    }
    static StatoPonte spento() { return {}; }
    static StatoPonte senzaCavo() { return {Caso::senzaCavo, 0, {}, false}; }

    bool eCollegato() const { return caso == Caso::collegato; }
    bool operator==(const StatoPonte&) const = default;
};

// The one engine of mouse-and-keyboard sharing: the link's state, its three
// stored settings, switching on and off, the pause while this computer serves
// as a screen, the answer to Lockdown, the found list and the activity log,
// published to the windows through callbacks on the main queue.
//
// Everything but registra() and wifiAmmesso() runs on the main queue.
// Construction opens nothing: X, discovery and the listener open at accendi()
// or in a session.
class MotoreControllo : public std::enable_shared_from_this<MotoreControllo> {
  public:
    // The session with the other computer: its name, whether this computer
    // commands, and whether the link is still being set up.
    struct Sessione {
        std::string nome;
        bool comando = false;
        bool inAllestimento = false;
    };

    // What keeps an open session's input from working: the interceptor or
    // the injector could not be made or started, or X stopped taking the
    // events performed.
    enum class Guasto { intercettatore, attuatore, eventiPersi };

    struct RigaRecente {
        std::string testo;
        Tono tono = Tono::normale;
    };

    // What the engine asks of discovery; the composition puts the control
    // service's discovery behind it.
    class Scoperta {
      public:
        struct Collegamenti {
            std::function<std::vector<InterfacciaCavo>()> interfacceAmmesse;
            std::function<bool()> inPausa;
            std::function<void(bool riuscito, const std::string& testo)> suAnnuncio;
            std::function<void(const MacDaComandare&)> suTrovato;
            std::function<void(const std::string& servizio)> suPerso;
        };
        virtual ~Scoperta() = default;
        virtual void collega(Collegamenti collegamenti) = 0;
        // False when no interface is left to announce.
        virtual bool annuncia(std::uint16_t porta, bool wifi) = 0;
        virtual void ritira() = 0;
        virtual void cerca() = 0;
        virtual void ferma() = 0;
        virtual void rifaiStrade() = 0;
        virtual void riavviaRicerca() = 0;
        // Whether the addresses to announce now differ from those published.
        virtual bool firmaCambiata(bool wifi) const = 0;
        virtual void rinfrescaTXT(bool wifi) = 0;
        // Browsing again from scratch, the seen computers forgotten.
        virtual void ricomincia() = 0;
        // The re-reads that follow an interface change.
        virtual void dopoCambioCavo() = 0;
        // Every seen computer checked again.
        virtual void rileggiTutti() = 0;
        // The route to one service checked again (resolved afresh first when
        // asked); `risposta`, when given, gets the computer with a route or none.
        virtual void verifica(const std::string& servizio, bool rileggiPrima,
                              std::function<void(const std::optional<MacDaComandare>&)> risposta) = 0;

        // The control service's discovery, made by `crea` at its first use.
        static std::unique_ptr<Scoperta> di(std::function<std::shared_ptr<ScopertaControllo>()> crea);
    };

    // What the engine asks of the clipboard poller.
    class Appunti {
      public:
        using Testo = std::function<void(const std::string&)>;
        virtual ~Appunti() = default;
        // Where new local text and the watch's notes go.
        virtual void collega(Testo manda, Testo suNota) = 0;
        virtual void avvia() = 0;
        virtual void ferma() = 0;
        virtual void applica(const std::string& testo) = 0;

        // The clipboard watch over the clipboard `apri` opens at its first use.
        static std::unique_ptr<Appunti> su(std::function<std::shared_ptr<Clipboard>()> apri,
                                           WorkQueue& principale);
    };

    // Everything the engine reaches outside itself. The default is the
    // machine's own; tests give fixtures and fakes.
    struct Ambiente {
        // The main queue; the engine's timers run on its clock.
        WorkQueue* principale = nullptr;
        Defaults* deposito = nullptr;
        InterfaceInfo interfacce = InterfaceInfo::system();
        std::function<bool()> lockdown;
        NotificationCenter* notifiche = nullptr;
        // Seconds since boot on a clock that stops while the machine sleeps.
        std::function<double()> uptime;
        std::function<std::string()> nomeDelMac;
        // Console lines of the log, already formatted.
        std::function<void(const std::string&)> console;
        // Asked at each use, so that no X connection opens before then.
        std::function<std::shared_ptr<Displays>()> monitor;
        std::function<std::shared_ptr<AscoltatoreControllo>()> creaAscoltatore;
        std::function<std::unique_ptr<Scoperta>()> creaScoperta;
        std::function<std::unique_ptr<Appunti>()> creaAppunti;
        // Made for a session; none until then. The curtain may be empty.
        std::function<std::unique_ptr<Intercettatore>(std::shared_ptr<Tendina> tendina)> creaIntercettatore;
        std::function<std::unique_ptr<Attuatore>()> creaAttuatore;
        // Whether received input can be performed here (Attuatore::accessibilitaConcessa).
        std::function<bool()> accessibilita;
        // What this computer lacks to intercept its input, in words
        // (Intercettatore::permessoMancante); unset: nothing.
        std::function<std::optional<std::string>()> permessoIntercettatore;
        // The login session, whose sleep, lock, idling or leaving the front
        // bring the pointer home; asked at the first commanding start.
        std::function<std::shared_ptr<LoginSession>()> sessione;
        // The X screen saver's turning on, watched at each commanding start.
        VegliaBlocco::Salvaschermo salvaschermo;
        // Lets go of what a killed run of ours left held on this X server,
        // and of nothing else (EventPoster::releaseRecorded).
        std::function<HeldByXTest()> rilasciaRimasti;
        // Dials a computer on a thread of its own; code and completion come on
        // the main queue. Chiamante::chiama unless a test answers for the peer.
        std::function<void(MacDaComandare mac, std::shared_ptr<ChiamataInCorso> chiamata,
                           std::function<void(std::string)> suCodice, Chiamante::Completamento completamento,
                           DimensioneSchermo schermoMio)>
            chiama;

        static Ambiente vero();
    };

    static MotoreControllo& condiviso();
    static std::shared_ptr<MotoreControllo> crea(Ambiente ambiente);

    virtual ~MotoreControllo();
    MotoreControllo(const MotoreControllo&) = delete;
    MotoreControllo& operator=(const MotoreControllo&) = delete;

    // Callbacks of the windows; each runs on the main queue, never inside
    // the operation that caused it.
    std::function<void(const StatoPonte&)> suStato;
    std::function<void(const std::vector<MacDaComandare>&)> suElenco;
    // Observers keyed by their owner, told after every state and list publication.
    std::map<std::string, std::function<void()>> suCambiamento;
    std::function<void(const std::string& riga, Tono tono)> suRegistro;
    std::function<void(const std::optional<std::string>& codice)> suCodice;
    std::function<void()> suRichiestaDecaduta;
    std::function<void(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                       const std::string& codice, std::function<void(bool)> risposta)>
        suRichiesta;
    // Filled by the control window: shows it, and tells whether it exists
    // and is visible (unset: nothing, hidden).
    std::function<void()> apriFinestra;
    std::function<bool()> finestraVisibile;
    // Filled by the application at launch: the curtain the interceptor
    // raises while control is away, a window the engine cannot build
    // itself (unset: none).
    std::function<std::shared_ptr<Tendina>()> creaTendina;

    // At every launch, whatever the settings and the cables: lets go of the
    // keys and buttons a killed run of ours left held.
    void rilasciaRimastiPremuti();

    // Power.
    virtual void accendi();
    virtual void spegni();
    virtual void spegniDaUtente();
    virtual void sospendiPerSchermo();
    virtual void riprendiDopoSchermo();
    void lockdownCambiato();

    // Settings; each setter acts at once. wifiAmmesso may run on any thread.
    virtual bool wifiAmmesso() const;
    virtual void impostaWiFi(bool valore);
    virtual bool automatico() const;
    virtual void impostaAutomatico(bool valore);
    virtual bool condividiAppunti() const;
    virtual void impostaAppunti(bool valore);

    // Queries.
    virtual bool inSessione() const;
    virtual std::optional<Sessione> sessioneAttuale() const;
    virtual std::optional<std::string> stradaDaMostrare() const;
    virtual bool acceso() const;
    virtual bool vuoleAcceso() const;
    virtual std::optional<InterfacciaCavo> interfacciaPreferita() const;
    virtual bool diLa() const;
    virtual bool sospesoPerSchermo() const;
    virtual StatoPonte stato() const;
    virtual std::vector<MacDaComandare> trovati() const;
    // Since when discovery has been looking for computers, on the main
    // queue's clock; none while it is not.
    virtual std::optional<Clock::TimePoint> ricercaDa() const { return ricercaDa_; }
    virtual std::vector<RigaRecente> registroRecente() const;
    // The server of this computer's screen, made at the first read; later reads give the same one.
    SchermoDelMac& vista();
    // The screen of this computer the other device views, while it views one.
    std::optional<std::string> nomeSchermoInVista() const;
    // None while the open session's input works.
    virtual std::optional<Guasto> guasto() const;
    virtual std::optional<std::string> codiceInCorso() const;
    virtual int ricevuti() const;
    virtual int eseguiti() const;
    // The primary monitor's size, else the first one's, else 1440 x 900.
    DimensioneSchermo grandezzaSchermo() const;

    // Publication.
    void avvisaElenco(bool vuoto);
    // Any thread: the log line of an already localised text.
    void registra(const std::string& testo, Tono tono, bool stampa = true, bool sempre = false);

    // Network watch and found list.
    virtual void avviaVedetta();
    void controllaRete();
    void programmaRicerca(int giro, double secondi);
    void giroDiRicerca(int giro);
    // `timer` names the round's timer: a verdict outlived by it is dropped.
    void esitoReteLocale(bool negata, std::uint64_t timer);
    void aggiornaTrovati(const MacDaComandare& mac);
    void togliTrovato(const std::string& servizio);

    // Dialling. comanda is the user's: it starts a new run of retries.
    virtual void comanda(const MacDaComandare& mac);
    // `chiamata` is the dial the result belongs to: a dial cancelled or
    // replaced since is only logged.
    void esitoChiamata(std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto> esito,
                       const MacDaComandare& mac, const std::shared_ptr<ChiamataInCorso>& chiamata);
    void mostraCodice(const std::string& codice);
    void presentaCodice(const std::string& codice);
    void riprova(const MacDaComandare& mac, const std::string& descrizione);
    void dopoVerifica(const MacDaComandare& mac, const std::optional<MacDaComandare>& risposta);

    // Sessions.
    void richiestaInArrivo(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                           const std::string& codice, std::function<void(bool)> risposta);
    void richiestaRifiutata(const std::string& testo);
    void esitoAnnuncio(bool riuscito, const std::string& testo);
    void avviaSessione(std::shared_ptr<CanaleControllo> canale, bool comando);
    void eventoRicevuto(const Contenuto& contenuto, bool comando);
    void mandaAppunti(const std::string& testo);
    void passaggio(bool diLa, const std::string& nome);
    void schermiCambiati();
    static std::vector<Messaggio> messaggiScrivania(const std::vector<Rettangolo>& schermi);
    static std::optional<std::vector<Rettangolo>> raccogliScrivania(const Messaggio& record,
                                                                    std::vector<Rettangolo>& raccolti);
    // None when Accessibility is granted, else why it is needed, in words.
    static std::optional<std::string> mancaAccessibilita();
    virtual void stacca(const std::string& motivo);
    virtual BordoDiUscita bordo() const;
    virtual void impostaBordo(BordoDiUscita bordo);
    virtual void caricaBordo();
    virtual void riprendiCursore();
    void nota(const std::string& testo);

  protected:
    explicit MotoreControllo(Ambiente ambiente);
    // Stores the state and posts its publication.
    void assegnaStato(StatoPonte stato);
    void assegnaTrovati(std::vector<MacDaComandare> trovati) { trovati_ = std::move(trovati); }

    Ambiente a_;

    std::unique_ptr<Scoperta> scoperta_;
    std::shared_ptr<AscoltatoreControllo> ascoltatore_;
    std::unique_ptr<Attuatore> attuatore_;
    std::shared_ptr<CanaleControllo> canale_;
    std::unique_ptr<Displays::Observation> osservatoreSchermiComandato_;
    std::vector<Rettangolo> schermiInArrivo_;
    std::shared_ptr<ChiamataInCorso> chiamata_;
    std::unique_ptr<Intercettatore> intercettatore_;
    std::unique_ptr<Appunti> appunti_;
    std::unique_ptr<SchermoDelMac> vista_;
    std::optional<DispatchTimer> vedetta_;
    std::string firmaRete_;
    std::optional<std::string> viaInUso_;
    std::optional<DispatchTimer> timerRinfresco_;
    bool spegniAppenaLibero_ = false;
    bool intentoAcceso_ = false;
    int tentativi_ = 0;
    std::optional<DispatchTimer> timerRiprova_;
    std::optional<DispatchTimer> timerRicerca_;
    std::uint64_t numeroTimerRicerca_ = 0;
    std::vector<double> atteseRiprova_{3, 5, 5};
    bool sospeso_ = false;
    StatoPonte stato_;
    std::vector<MacDaComandare> trovati_;
    std::optional<Clock::TimePoint> ricercaDa_;
    std::optional<std::string> codiceInCorso_;
    int ricevuti_ = 0;
    int eseguiti_ = 0;
    std::optional<Guasto> guasto_;
    // The injector's count of events lost on its way to X, as last told.
    std::uint64_t persiVisti_ = 0;
    // Of the current session: whether the other side takes clipboard texts
    // (a peer that never says does).
    bool altroAccoglieAppunti_ = true;
    // Of the current session: what the peer may press here, and the timer
    // that comes back when a down held back by it is due.
    TettoPressioni tetto_;
    std::optional<DispatchTimer> timerPressioni_;
    std::shared_ptr<LoginSession> sessioneLogin_;
    // While commanding: a screen locker must be able to take its grab.
    std::unique_ptr<VegliaBlocco> osservazioneSessione_;
    // The exit edge, kept here between sessions and given to each interceptor.
    BordoDiUscita bordo_ = BordoDiUscita::destro;
    std::vector<RigaRecente> registroRecente_;
    RigaRegistroControllo::Tetto tettoRegistro_{RigaRegistroControllo::righePerFinestra,
                                                RigaRegistroControllo::finestraSecondi};
    bool sospesoPerSchermo_ = false;
    bool eraAccesoPrimaDelloSchermo_ = false;
    NotificationCenter::Registration osservatoreLockdown_;

  private:
    void dopo(std::function<void(MotoreControllo&)> lavoro);
    void pubblicaCambiamento();
    // This computer's screen size and the engine's answers to requests.
    void collegaAscoltatore();
    // Starts the clipboard watch, its text and notes sent to the engine.
    void avviaAppunti();
    // The watch runs while a session is open and both sides take texts.
    void guardaAppunti();
    // The wires, then the first Wi-Fi interface while Wi-Fi is allowed.
    std::vector<InterfacciaCavo> interfacceAmmesse() const;
    bool suPrincipale() const;
    // The network check while listening and while not.
    void controllaInAscolto();
    void controllaSpento();
    // Logs why, switches off, and on again over the preferred interface.
    void riaccendiPer(std::string_view chiave);
    // The dial itself, within the current run of retries.
    void chiamaMac(const MacDaComandare& mac);
    // Clears the code on screen and tells the windows, after the current operation.
    void togliCodice();
    // Why a link may not carry a session now, in words; none when it may.
    std::optional<std::string> sessioneVietata(const CanaleControllo& canale, bool comando) const;
    void avviaComando(const std::shared_ptr<CanaleControllo>& canale);
    void avviaObbedienza(const std::shared_ptr<CanaleControllo>& canale);
    // This computer's screens, as records, to the other computer.
    void mandaSchermi(CanaleControllo& canale);
    bool accessibilitaConcessa() const;
    // Logs the session's failure once and shows it to the windows.
    void segnaGuasto(Guasto guasto);
    // One input record of the commanding peer, performed when the cap on
    // presses lets it through.
    void esegui(const Messaggio& messaggio);
    // Performs what the cap lets through now, and comes back when the next
    // record held back is due.
    void eseguiInAttesa();
    void eseguiOra(const Messaggio& messaggio);
};

} // namespace orvanto
