#pragma once

#include "foundation/AppRole.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "screen/DecisioneSchermo.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "screen/ErroreSchermo.hpp"
#include "screen/SalutoSchermo.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvanto {

class AscoltatoreSchermo;
class AttesaSchermo;
class Attuatore;
class CanaleControllo;
class Clipboard;
class ChiamataInCorso;
struct Contenuto;
struct Messaggio;
class Defaults;
class RitornoDopoStop;
class ScopertaSchermo;
class WorkQueue;

// The state of the screen feature.
struct StatoSchermo {
    enum class Caso { inCorso, inUso, spento, senzaRete, inAscolto };

    Caso caso = Caso::spento;
    std::string nome;     // inCorso, inUso
    bool estendo = false; // inUso: this computer extends onto the peer

    static StatoSchermo inCorso(std::string nome) { return {Caso::inCorso, std::move(nome), false}; }
    static StatoSchermo inUso(std::string nome, bool estendo) { return {Caso::inUso, std::move(nome), estendo}; }
    static StatoSchermo spento() { return {}; }
    static StatoSchermo senzaRete() { return {Caso::senzaRete, {}, false}; }
    static StatoSchermo inAscolto() { return {Caso::inAscolto, {}, false}; }

    bool operator==(const StatoSchermo&) const = default;
};

// The one engine of the extended screen, on both sides of a session: it
// listens and announces, keeps the screens found, dials one with retries,
// decides incoming requests, and runs the session's control link. It never
// starts a role itself: the shell's hooks do. Main queue only, except
// wifiAmmesso, which the listener also asks from its own thread.
//
// Construction opens nothing: the listener and the discovery are made at
// the first start of listening.
class MotoreSchermo {
  public:
    // Another feature's link in use when a screen session is asked for.
    struct ConnessioneInCorso {
        enum class Tipo { controllo, trasferimento };
        Tipo tipo;
        std::string nome; // the other computer, for controllo

        bool operator==(const ConnessioneInCorso&) const = default;
    };

    struct Avviso {
        std::string testo;
        bool grave = false;
        bool operator==(const Avviso&) const = default;
    };

    struct Ritmo {
        int disegnati = 0;
        int decodificati = 0;
        bool operator==(const Ritmo&) const = default;
    };

    using EsitoChiamata = std::variant<std::shared_ptr<CanaleControllo>, ErroreSalutoSchermo>;
    // The caller side of the handshake, as ChiamanteSchermo::chiama: the
    // completion answers whether the channel became the session.
    using Chiama = std::function<void(DispositivoSchermo, std::shared_ptr<ChiamataInCorso>, std::uint8_t ruolo,
                                      std::function<void(std::string)> suCodice,
                                      std::function<void(SalutoSchermo::Segnale)> suSegnale,
                                      std::function<bool(EsitoChiamata)> completamento)>;

    // Everything the engine reaches outside itself. The default is the
    // machine's own; tests give fixtures and fakes.
    struct Ambiente {
        WorkQueue* principale = nullptr;
        // The standard settings: "schermo.automatico".
        Defaults* deposito = nullptr;
        InterfaceInfo interfacce = InterfaceInfo::system();
        std::function<bool()> lockdown;
        std::function<NetworkPreferences()> preferenzeRete;
        std::function<void(const NetworkPreferences&)> salvaPreferenzeRete;
        NotificationCenter* notifiche = nullptr;
        std::function<std::shared_ptr<ScopertaSchermo>()> creaScoperta;
        std::function<std::shared_ptr<AscoltatoreSchermo>()> creaAscoltatore;
        Chiama chiama;
        // The local-network permission check; its verdict on the main queue.
        std::function<void(std::function<void(bool negata)>)> verificaReteLocale;
        // Whether remembered decisions are off (the receiver-only edition).
        std::function<bool()> senzaMemoria;
        // Marks the one-request registry's waiting entry of the screen feature.
        std::function<void(bool)> segnaAttesa;
        RitornoDopoStop* ritorno = nullptr;
        AttesaSchermo* attesa = nullptr;
        std::function<bool()> schermiSvegli;
        // Made at the first session that extends onto a device: performs
        // the device's touches, scrolls and keys.
        std::function<std::unique_ptr<Attuatore>()> creaAttuatore;
        // Whether input records can be performed here, and the request for it.
        std::function<bool()> accessibilita;
        std::function<void()> chiediAccessibilita;
        // Where the peer's clipboard text goes; opened at its first use.
        std::function<std::shared_ptr<Clipboard>()> appunti;

        static Ambiente vero();
    };

    static MotoreSchermo& condiviso();

    explicit MotoreSchermo(Ambiente ambiente);
    virtual ~MotoreSchermo();
    MotoreSchermo(const MotoreSchermo&) = delete;
    MotoreSchermo& operator=(const MotoreSchermo&) = delete;

    // The shell's hooks.
    std::function<void()> avviaEstensione;
    std::function<void()> avviaRicezione;
    std::function<void()> fermaSessione;
    std::function<std::optional<AppRole>()> ruoloAttuale;
    std::function<std::optional<std::uint32_t>()> schermoVirtualeAttuale;
    std::function<std::optional<ConnessioneInCorso>()> connessioneInCorso;
    std::function<void()> chiudiConnessioneInCorso;
    std::function<void()> riportaIlPuntatore;
    // Where the sender's chosen screen code goes (the sender's browser).
    std::function<void(const std::optional<std::string>&)> impostaMacSchermoScelto;

    // Observers keyed by their owner, each called later on the main queue
    // after every change of what the windows show.
    std::map<std::string, std::function<void()>> suCambiamento;

    // Life and switch.
    virtual void avvia();
    virtual void termina();
    virtual void accendi();
    virtual void spegni();
    virtual bool automatico() const;
    virtual void automatico(bool valore);
    // Wi-Fi allowed by the network preferences and Lockdown off; any thread.
    virtual bool wifiAmmesso() const;
    virtual void wifiAmmesso(bool valore);
    virtual bool acceso() const;
    virtual bool puoEstendere() const;
    virtual std::uint16_t porta() const;

    // What the windows read.
    virtual StatoSchermo stato() const { return stato_; }
    virtual std::vector<DispositivoSchermo> trovati() const { return trovati_; }
    // Since when discovery has been looking for screens, on the main
    // queue's clock; none while it is not.
    virtual std::optional<Clock::TimePoint> ricercaDa() const { return ricercaDa_; }
    virtual std::optional<Avviso> avviso() const { return avviso_; }
    virtual bool inSessione() const { return inSessione_; }
    virtual std::optional<std::string> servizioInUso() const { return servizioInUso_; }
    virtual std::optional<std::string> dispositivoEsteso() const { return dispositivoEsteso_; }
    virtual std::optional<std::string> nomeEsteso() const { return nomeEsteso_; }
    virtual std::optional<std::string> chiaveEstesa() const { return chiaveEstesa_; }
    virtual std::optional<Percorso> percorsoEsteso() const { return percorsoEsteso_; }
    virtual bool schermoInAffanno() const { return schermoInAffanno_; }
    virtual std::optional<Ritmo> ritmoSchermo() const { return ritmoSchermo_; }
    virtual std::optional<TipoCollegamento> stradaSessione() const { return stradaSessione_; }
    virtual bool reteLocaleNegata() const { return reteLocaleNegata_; }
    // Why screens cannot be looked for now (the directory's daemon is not
    // running), for the user; none while the search runs.
    virtual std::optional<std::string> ricercaFerma() const { return ricercaFerma_; }
    virtual std::optional<std::string> codiceRichiesta() const { return codiceRichiesta_; }
    virtual bool cifreInVista() const { return cifreInVista_; }
    virtual int tentativi() const { return tentativi_; }
    virtual std::optional<std::string> ultimoMonitor() const { return ultimoMonitor_; }
    // The screen side's proven peer key of the running session.
    std::optional<std::vector<std::uint8_t>> chiaveAltruiSessione() const { return chiaveAltruiSessione_; }
    virtual std::optional<DispositivoSchermo> dispositivoInRitorno() const;
    virtual std::optional<std::string> dispositivoIOSViaCavo() const;
    // The session's audio key in its byte form; none without a link.
    virtual std::optional<std::vector<std::uint8_t>> chiaveAudio() const;
    // The session's peer address, from the session's start to its end (also
    // once its link has closed): the only source the screen's stream takes.
    virtual std::optional<std::string> sorgenteSessione() const;
    virtual std::string testoStato(const std::string& nome, bool estendo) const;
    virtual std::string descrizioneCollegamenti() const;
    virtual std::vector<DispositivoSchermo> ordinati(std::vector<DispositivoSchermo> elenco) const;

    void mostraAvviso(const std::string& testo, bool grave);
    void notificaCambiamento();
    void applicaRegole();
    void scrivi(const std::string& testo) const;

    // Listening and found screens.
    void avviaAscolto();
    void fermaAscolto();
    void pianificaRicerca(int giro, double dopo);
    void giroDiRicerca(int giro);
    void rinfresca();

    // Extending a screen.
    virtual void estendi(const DispositivoSchermo& dispositivo, bool aMano);
    virtual void annulla();
    virtual void ferma();
    void annullaTentativo();
    virtual void annullaRitorno(const std::string& motivo);
    static std::string testoEsito(const ErroreSalutoSchermo& errore, const std::string& nome,
                                  const std::string& dispositivo);

    // Requests and the running session.
    void richiestaInArrivo(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                           const std::string& codice, bool consentito, bool ritorno,
                           std::function<void(DecisioneSchermo)> decisione);
    void avviaSessione(std::shared_ptr<CanaleControllo> filo, bool estendo, std::optional<std::string> codice);
    void chiudiSessione(bool avvisa, bool fermaRuolo);
    virtual void cambiaStrada(TipoCollegamento tipo);
    virtual void segnalaRitmo(bool affanno, int disegnati, int decodificati);
    // The screen side's receiver took the session's first datagram: from
    // now on the link may close and the session wait for its role.
    void flussoArrivato();
    virtual bool prendiRicezioneDelRitorno();
    virtual void altroRuoloPartito();
    virtual void ruoloFermato();
    // The extending side's session cannot go on (its screen or its capture
    // failed): the screen is told at once and freed, instead of waiting for
    // a picture that will not come; the role stays for its user to read why.
    virtual void sessioneFallita(const std::string& motivo);
    void mandaTiAspetto(std::uint32_t valore);

  protected:
    void impostaStato(StatoSchermo stato) { stato_ = std::move(stato); }
    // Back to listening, no network or off, as the listener and the switch say.
    void aRiposo();
    void lockdownCambiato();

    Ambiente a_;

    std::shared_ptr<ScopertaSchermo> scoperta_;
    std::shared_ptr<AscoltatoreSchermo> ascoltatore_;
    std::shared_ptr<ChiamataInCorso> chiamata_;
    std::shared_ptr<CanaleControllo> filo_;
    std::optional<DispatchTimer> vedetta_;
    std::string firmaRete_;
    std::optional<DispatchTimer> timerRinfresco_;
    NotificationCenter::Registration osservatoreLockdown_;
    StatoSchermo stato_;
    std::vector<DispositivoSchermo> trovati_;
    std::optional<Clock::TimePoint> ricercaDa_;
    std::optional<std::string> servizioInUso_;
    bool inSessione_ = false;
    std::optional<std::string> dispositivoEsteso_;
    std::optional<std::string> nomeEsteso_;
    std::optional<std::string> chiaveEstesa_;
    std::optional<Percorso> percorsoEsteso_;
    std::optional<std::string> sorgenteSessione_;
    bool schermoInAffanno_ = false;
    std::optional<Ritmo> ritmoSchermo_;
    std::optional<Avviso> avviso_;
    std::optional<DispatchTimer> scadenzaAvviso_;
    std::optional<std::string> ultimoMonitor_;
    std::optional<std::vector<std::uint8_t>> chiaveUltimaRichiesta_;
    std::optional<std::vector<std::uint8_t>> chiaveAltruiSessione_;
    bool ritornoUltimaRichiesta_ = false;
    bool ricezioneDelRitorno_ = false;
    bool flussoArrivato_ = false;
    bool intentoAcceso_ = false;
    bool sospeso_ = false;
    std::optional<TipoCollegamento> stradaSessione_;
    bool reteLocaleNegata_ = false;
    std::optional<std::string> ricercaFerma_;
    std::optional<DispatchTimer> timerRicerca_;
    // Names the round's timer: a verdict outlived by it is dropped.
    std::uint64_t numeroRicerca_ = 0;
    bool annullataQui_ = false;
    std::optional<std::string> codiceRichiesta_;
    bool cifreInVista_ = false;
    int tentativi_ = 0;
    std::optional<DispatchTimer> timerRiprova_;
    std::optional<std::string> idEsteso_;
    std::unique_ptr<Attuatore> attuatoreTocco_;
    bool toccoVisto_ = false;
    bool accessibilitaChiestaPerTocco_ = false;
    std::shared_ptr<Clipboard> appunti_;
    // Names the pending retry's check: «Annulla» clears it, and a check
    // that comes back without it goes no further.
    std::uint64_t verificaRiprova_ = 0;
    std::vector<double> atteseRiprova_{3, 5, 5};

  private:
    struct Chiamata;

    // The wires, then the first Wi-Fi interface while Wi-Fi is allowed.
    std::vector<InterfacciaCavo> connessioniAmmesse() const;
    std::string calcolaFirmaRete() const;
    void controllaRete();
    bool libero() const;
    bool ruoloInCorso() const;
    // A retry waits for its time or for its check of the screen.
    bool riprovaInCorso() const;
    void collegaAscoltatore();
    void collegaScoperta();
    void suTrovato(const DispositivoSchermo& dispositivo);
    void suPerso(const std::string& servizio);
    void esitoReteLocale(bool negata, std::uint64_t numero);
    void impostaCifreInVista(bool valore);
    // A notice, or its log line for a return after sleep.
    void avvisaOScrivi(const std::string& testo, bool grave, bool ritorno);
    void codiceChiamata(const std::shared_ptr<Chiamata>& chiamata, std::string codice);
    void segnaleChiamata(const std::shared_ptr<Chiamata>& chiamata, SalutoSchermo::Segnale segnale);
    // Whether the channel became the session.
    bool esitoChiamata(const std::shared_ptr<Chiamata>& chiamata, EsitoChiamata esito);
    void riprova(const DispositivoSchermo& dispositivo);
    void riprovaVerificata(const DispositivoSchermo& dispositivo, std::uint64_t numero,
                           const std::optional<DispositivoSchermo>& trovato);
    void accettaConConnessioneInCorso(const std::string& nome, const std::string& codice, bool consentito,
                                      double arrivata, std::function<void(DecisioneSchermo)> decisione);
    void mostraDecisione(const std::string& nome, const std::string& codice, bool consentito, int secondiCifre,
                         std::function<void(DecisioneSchermo)> decisione);
    void messaggioSessione(const Contenuto& contenuto, bool estendo, const std::string& nome, bool& decodificaDetta);
    void appuntiDallAltro(const std::string& testo, bool estendo);
    void eseguiInput(const Messaggio& record, bool estendo, const std::string& nome);
    void filoChiuso(const std::string& motivo);
    void mandaSegnale(SalutoSchermo::Segnale segnale, std::uint32_t flag);
    bool ritornoInCorso() const;

    std::shared_ptr<MotoreSchermo*> vivo_ = std::make_shared<MotoreSchermo*>(this);
};

} // namespace orvanto
