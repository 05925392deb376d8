#pragma once

#include "app/MasterAppDelegateServizi.hpp"
#include "foundation/AppEdition.hpp"
#include "foundation/AppRole.hpp"
#include "guide/GDSection.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// The application's delegate and wiring centre: the launch of both
// editions, the roles, the start window and the guide, and the order of
// shutdown. Main thread only. Every closure it hands out holds it weakly and
// does nothing once it is gone.
class MasterAppDelegate : public std::enable_shared_from_this<MasterAppDelegate> {
public:
    using Servizi = MasterAppDelegateServizi;

    static std::shared_ptr<MasterAppDelegate> crea(AppEdition edizione, Servizi servizi);

    // Launch. In the full application the first takes orvanto: links from
    // then on; the second is avvio.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void avvio();
    // An orvanto: link, from this process's arguments or a second launch.
    // Ignored in Tindro and before applicationWillFinishLaunching.
    void gestisciIndirizzo(std::string_view indirizzo);

    // Quit: the engines stop in the first, everything else in the second
    // (chiusura). The first always answers true.
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    void chiusura();
    // Closing the last window never quits.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // A second launch asked this copy to come forward; always true.
    bool applicationShouldHandleReopen();

    // Windows.
    void mostraRolePicker();
    void mostraRolePickerInSessione();
    void apriGuidaA(std::optional<GDSection> sezione, const std::optional<std::string>& ancora = std::nullopt);
    void chiudiFinestreDiScelta();
    void estendiDaTastiera();
    void dopoAvvioTindro(bool avanti);
    // One "Orvanto" log line.
    void scrivi(std::string_view messaggio) const;

    // Roles.
    void avviaRuolo(AppRole role, bool autoStart, bool askIfLinked, bool hidden);
    void regoleRuolo();
    void cambiaModalita();
    void connessionePersa();
    void faiDaSchermo();
    void sessioneFinita(const std::function<void()>& continuazione);

    std::optional<AppRole> currentRole() const { return currentRole_; }
    const std::shared_ptr<SenderEngine>& senderEngine() const { return senderEngine_; }
    const std::shared_ptr<ReceiverEngine>& receiverEngine() const { return receiverEngine_; }
    const Servizi& servizi() const { return servizi_; }
    AppEdition edizione() const { return edizione_; }

private:
    MasterAppDelegate(AppEdition edizione, Servizi servizi);

    std::weak_ptr<MasterAppDelegate> debole() { return weak_from_this(); }
    // A closure that runs `azione` on the delegate while it lives.
    std::function<void()> finche(void (MasterAppDelegate::*azione)());
    // Lets go of a window or an engine once the current call has returned.
    template <class T>
    void rilascia(T oggetto);
    void impostaHookSchermo();
    void impostaHookConnessioni();
    void impostaFinestreSchermo();
    void primaSchermata();
    void soloIcona();
    std::unique_ptr<Servizi::FinestraScelta> nuovaScelta();
    void chiudiGuida();
    void chiudiScelta();
    void fermaMotori();
    void fineSessioneRicevitore();
    void chiudiSchedaDiagnostica(std::string_view riga, const std::string& titolo);

    const AppEdition edizione_;
    Servizi servizi_;
    bool accettaIndirizzi_ = false;
    // A screen request hid the screen window to start the receiver role.
    bool schermoDaRichiesta_ = false;

    std::unique_ptr<Servizi::FinestraScelta> rolePicker_;
    std::shared_ptr<SenderEngine> senderEngine_;
    std::shared_ptr<ReceiverEngine> receiverEngine_;
    std::optional<AppRole> currentRole_;
    std::unique_ptr<Servizi::FinestraGuida> tutorialWindow_;
    std::unique_ptr<Servizi::Scorciatoia> senderHotkey_;
    std::unique_ptr<Servizi::Scorciatoia> fileHotkey_;
    bool appMenuBar_ = false;
};

} // namespace orvanto
