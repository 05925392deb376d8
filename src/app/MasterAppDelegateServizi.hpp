#pragma once

#include "audio/StatoAudio.hpp"
#include "connector/Comando.hpp"
#include "connector/EsitoComando.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/AppRole.hpp"
#include "guide/GDAvvio.hpp"
#include "guide/GDSection.hpp"
#include "receiver/ReceiverEngine.hpp"
#include "screen/MotoreSchermo.hpp"
#include "sender/SenderEngine.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class MasterAppDelegate;
class WorkQueue;

// Everything the application delegate reaches outside itself, one small
// interface per service or window family. main composes the real ones
// (serviziVeri); tests put recorders in their place and read the calls in
// order, closure assignments included. Every member must be set.
struct MasterAppDelegateServizi {
    using Punto = GDAvvio::Punto;
    using Misura = GDAvvio::Misura;
    using Riquadro = GDAvvio::Riquadro;

    // The executor's three closures, which the launch installs on Comandi.
    struct ChiusureComandi {
        std::function<std::optional<EsitoComando>(Comando)> fattibile;
        std::function<EsitoComando(Comando)> esegui;
        std::function<EsitoComando(std::optional<std::string> nome)> estendiVerso;
    };

    // The file-transfer engine.
    struct Trasferimento {
        virtual ~Trasferimento() = default;
        virtual bool migraCartellaRicevuti(const std::filesystem::path& home) = 0;
        virtual void avviaVedetta() = 0;
        virtual void ferma() = 0;
        virtual void fermaTutto() = 0;
        virtual bool occupato() = 0;
        virtual void riprendi() = 0;
        virtual void sospendi() = 0;
    };

    // Mouse-and-keyboard sharing.
    struct Controllo {
        virtual ~Controllo() = default;
        virtual void rilasciaRimastiPremuti() = 0;
        virtual void caricaBordo() = 0;
        virtual void avviaVedetta() = 0;
        virtual bool inSessione() = 0;
        virtual bool diLa() = 0;
        virtual void riprendiCursore() = 0;
        virtual std::optional<MotoreControllo::Sessione> sessioneAttuale() = 0;
        virtual void riprendiDopoSchermo() = 0;
        virtual void sospendiPerSchermo() = 0;
        virtual void stacca(const std::string& motivo) = 0;
        virtual void spegni() = 0;
    };

    // USB mirroring.
    struct Specchio {
        virtual ~Specchio() = default;
        virtual void avvia() = 0;
        virtual void chiudiTutti() = 0;
        virtual void pausaPerMonitor() = 0;
        virtual void riprendiDopoMonitor() = 0;
    };

    // The screen-session engine: its hooks and operations.
    struct Schermo {
        virtual ~Schermo() = default;
        virtual void ruoloAttuale(std::function<std::optional<AppRole>()> hook) = 0;
        virtual void avviaEstensione(std::function<void()> hook) = 0;
        virtual void schermoVirtualeAttuale(std::function<std::optional<std::uint32_t>()> hook) = 0;
        virtual void avviaRicezione(std::function<void()> hook) = 0;
        virtual void fermaSessione(std::function<void()> hook) = 0;
        virtual void connessioneInCorso(std::function<std::optional<MotoreSchermo::ConnessioneInCorso>()> hook) = 0;
        virtual void chiudiConnessioneInCorso(std::function<void()> hook) = 0;
        virtual void riportaIlPuntatore(std::function<void()> hook) = 0;

        virtual void avvia() = 0;
        virtual void altroRuoloPartito() = 0;
        virtual void annullaRitorno(const std::string& motivo) = 0;
        virtual std::optional<std::vector<std::uint8_t>> chiaveAudio() = 0;
        virtual std::optional<std::string> sorgenteSessione() = 0;
        virtual void chiudiPerUscita() = 0;
        virtual void ferma() = 0;
        virtual bool inSessione() = 0;
        virtual bool prendiRicezioneDelRitorno() = 0;
        virtual bool puoEstendere() = 0;
        virtual void ruoloFinito() = 0;
        virtual void segnalaRitmo(bool verdetto, int disegnati, int decodificati) = 0;
        virtual void flussoArrivato() = 0;
        virtual std::vector<DispositivoSchermo> trovati() = 0;
    };

    // The screen Mac's standby.
    struct Attesa {
        virtual ~Attesa() = default;
        virtual void riprendiFunzioni(std::function<void()> chiusura) = 0;
        virtual bool occupato() = 0;
        virtual void sessioneChiusa(std::function<void()> continuazione) = 0;
        virtual void chiusura() = 0;
    };

    // The screen and device windows, and the quick picker of screens.
    struct FinestreSchermo {
        virtual ~FinestreSchermo() = default;
        virtual void apriGuida(std::function<void()> chiusura) = 0;
        virtual void estensioneAttiva(std::function<bool()> chiusura) = 0;
        virtual void cambiaDensita(std::function<bool(double)> chiusura) = 0;
        virtual void cambiaFotogrammi(std::function<bool(int)> chiusura) = 0;
        virtual void suSceltaAudio(std::function<void(const std::string&, bool)> chiusura) = 0;
        virtual void capacitaAudio(std::function<std::pair<bool, PermessoAudio>(const DispositivoSchermo&)> chiusura) = 0;
        virtual void disconnetti(std::function<void()> chiusura) = 0;

        virtual void nascondiFinestre() = 0;
        // The screen window, in front.
        virtual void mostraFinestra() = 0;
        // Whether the quick picker is built.
        virtual bool sceltaRapidaPronta() = 0;
        virtual void mostraSceltaRapida() = 0;
        virtual void chiudiSceltaRapida() = 0;
        virtual void scegli(const DispositivoSchermo& dispositivo) = 0;
        virtual std::optional<DispositivoSchermo> selezionato() = 0;
        virtual PermessoAudio permessoAudio() = 0;
    };

    // The file-transfer and control windows.
    struct FinestreAltre {
        virtual ~FinestreAltre() = default;
        virtual void apriGuidaTrasferimento(std::function<void()> chiusura) = 0;
        virtual void apriGuidaControllo(std::function<void()> chiusura) = 0;
        // Whether the quick picker of file destinations is built.
        virtual bool sceltaRapidaFilePronta() = 0;
        virtual void mostraSceltaRapidaFile() = 0;
    };

    // The assistants' connector, its tools and actions, and the intake of
    // external commands.
    struct Connettore {
        virtual ~Connettore() = default;
        virtual void sincronizza() = 0;
        virtual void spegniCanale() = 0;
        virtual void ruolo(std::function<std::optional<AppRole>()> chiusura) = 0;
        virtual void apriGuida(std::function<void(GDSection, std::optional<std::string>)> chiusura) = 0;
        // Installs the executor's closures on Comandi: fattibile, esegui,
        // estendiVerso, in this order.
        virtual void comandi(const ChiusureComandi& chiusure) = 0;
        virtual void ricevi(const std::string& indirizzo) = 0;
    };

    // The diagnostic capture.
    struct Diagnostica {
        virtual ~Diagnostica() = default;
        virtual bool attiva() = 0;
        virtual void chiudiScheda(const std::string& titolo) = 0;
        virtual void ferma() = 0;
    };

    // A guide window.
    struct FinestraGuida {
        virtual ~FinestraGuida() = default;
        virtual void onClose(std::function<void()> chiusura) = 0;
        virtual void mostraSezione(GDSection sezione, const std::optional<std::string>& ancora) = 0;
        virtual void mostra() = 0;
        virtual void nascondi() = 0;
        virtual Misura misura() = 0;
        virtual void sposta(Punto origine) = 0;
    };

    // The start window.
    struct FinestraScelta {
        virtual ~FinestraScelta() = default;
        // Key and in front.
        virtual void mostra() = 0;
        // Shown (again, when closed), raised and made key.
        virtual void portaDavanti() = 0;
        virtual void nascondi() = 0;
        virtual Misura misura() = 0;
        // The visible area of its screen, when it has one.
        virtual std::optional<Riquadro> areaSchermo() = 0;
        virtual void sposta(Punto origine) = 0;
    };

    // The guide: the launch decision and its windows.
    struct Guida {
        virtual ~Guida() = default;
        virtual GDAvvio::Decisione decidi() = 0;
        virtual bool giaMostrata() = 0;
        virtual std::pair<Punto, Punto> affianca(Misura guida, Misura scelta, Riquadro visibile) = 0;
        // At its default page, at a section, or as the wizard at a step.
        virtual std::unique_ptr<FinestraGuida> crea() = 0;
        virtual std::unique_ptr<FinestraGuida> crea(GDSection sezione, const std::optional<std::string>& ancora) = 0;
        virtual std::unique_ptr<FinestraGuida> creaAlPasso(int passo) = 0;
    };

    // The shell: start window, tray icon, main menu, alerts, the
    // application-wide slots of ChiusureGlobali.
    struct Shell {
        virtual ~Shell() = default;
        virtual void apriGuidaSezioneGlobale(std::function<void(int)> chiusura) = 0;
        virtual void apriGuidaGlobale(std::function<void()> chiusura) = 0;
        virtual void apriFinestraPrincipale(std::function<void()> chiusura) = 0;

        virtual std::unique_ptr<FinestraScelta> creaScelta(std::function<void()> onShowTutorial) = 0;
        virtual Riquadro areaSchermoPrincipale() = 0;
        // The tray icon with its menu's settings and guide entries.
        virtual void creaIcona(std::function<void()> impostazioni, std::function<void()> guida) = 0;
        virtual void mostraIcona() = 0;
        virtual void nascondiIcona() = 0;
        // Whether the desktop can show a tray icon at all.
        virtual bool vassoioDisponibile() = 0;
        // The main menu without a disconnect action.
        virtual void installaMenu() = 0;
        // Whether any window of the application is visible.
        virtual bool finestraVisibile() = 0;
        virtual void attiva() = 0;
        // A modal warning; true for the first (default) button, false for
        // the second, which Escape also picks.
        virtual bool chiedi(const std::string& messaggio, const std::string& dettaglio, const std::string& conferma,
                            const std::string& annulla) = 0;
        virtual void termina() = 0;
    };

    // A global shortcut.
    struct Scorciatoia {
        virtual ~Scorciatoia() = default;
        virtual void onTriggered(std::function<void()> azione) = 0;
        virtual void registra(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
        virtual void annulla() = 0;
    };

    // What the process offers once: shortcuts, update checks, role engines,
    // the role of the environment, the user's home.
    struct Processo {
        virtual ~Processo() = default;
        virtual std::unique_ptr<Scorciatoia> creaScorciatoia() = 0;
        virtual void avviaAggiornamenti() = 0;
        // Lets go of the update checks and their dialogs while the windows
        // can still close.
        virtual void fermaAggiornamenti() = 0;
        virtual std::shared_ptr<SenderEngine> creaSender() = 0;
        virtual std::shared_ptr<ReceiverEngine> creaReceiver() = 0;
        virtual std::optional<AppRole> ruoloDaAmbiente() = 0;
        virtual void dimenticaRuolo() = 0;
        virtual bool apertoAlLogin() = 0;
        virtual bool apertoDalConnettore() = 0;
        virtual std::filesystem::path home() = 0;
    };

    // The receiver-only edition's runtime; used only in that edition.
    struct Tindro {
        virtual ~Tindro() = default;
        virtual void avvia(std::function<void(bool avanti)> completamento) = 0;
        virtual void costruisciFinestra() = 0;
        virtual void espelliChiavetta() = 0;
        virtual void mostraFinestra() = 0;
    };

    std::shared_ptr<Trasferimento> trasferimento;
    std::shared_ptr<Controllo> controllo;
    std::shared_ptr<Specchio> specchio;
    std::shared_ptr<Schermo> schermo;
    std::shared_ptr<Attesa> attesa;
    std::shared_ptr<FinestreSchermo> finestreSchermo;
    std::shared_ptr<FinestreAltre> finestreAltre;
    std::shared_ptr<Connettore> connettore;
    std::shared_ptr<Diagnostica> diagnostica;
    std::shared_ptr<Guida> guida;
    std::shared_ptr<Shell> shell;
    std::shared_ptr<Processo> processo;
    std::shared_ptr<Tindro> tindro;
    // The executor of external commands, made for a delegate it holds
    // weakly.
    std::function<ChiusureComandi(std::weak_ptr<MasterAppDelegate>)> esecutore;
    // The main queue.
    WorkQueue* coda = nullptr;
};

} // namespace orvanto
