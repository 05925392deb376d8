#include "app/ui/MasterAppDelegateServiziVeri.hpp"

#include "app/AvvioAllAccesso.hpp"
#include "app/ChiusureGlobali.hpp"
#include "app/EsecutoreComandi.hpp"
#include "app/GlobalHotkey.hpp"
#include "app/UpdateController.hpp"
#include "app/ui/AboutPanel.hpp"
#include "app/ui/AppMenuBarController.hpp"
#include "app/ui/BaseMenuIcona.hpp"
#include "app/ui/DialoghiAggiornamento.hpp"
#include "app/ui/MenuApp.hpp"
#include "app/ui/RolePickerWindow.hpp"
#include "app/ui/Termina.hpp"
#include "audio/PermessoAudioDiSistema.hpp"
#include "connector/Assistenti.hpp"
#include "connector/AttrezziOrvanto.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/ui/AvvisiComandi.hpp"
#include "connector/ui/ConfermaAssistente.hpp"
#include "connector/Comandi.hpp"
#include "control/AmbienteVista.hpp"
#include "control/vista/VistaDelMac.hpp"
#include "control/ui/PCControlWindowController.hpp"
#include "control/ui/TendinaFinestra.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "edition/Tindro.hpp"
#include "edition/TindroExporter.hpp"
#include "edition/ui/FinestraTindro.hpp"
#include "edition/ui/PreparaChiavetta.hpp"
#include "foundation/AppEdition.hpp"
#include "foundation/AppRoleStore.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "foundation/ui/ChiusuraPropria.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "mirror/ui/SCFinestraSpecchio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "receiver/pipeline/DisplayWindowCore.hpp"
#include "receiver/pipeline/LaunchStatusSetting.hpp"
#include "receiver/ui/FinestreRicevitoreQt.hpp"
#include "screen/AlimentazioneVera.hpp"
#include "screen/AttesaSchermo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/SCNomeDetto.hpp"
#include "screen/ui/FinestraAttesa.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "screen/ui/PannelliSchermoQt.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "screen/ui/SCSceltaRapida.hpp"
#include "sender/pipeline/BonjourBrowser.hpp"
#include "sender/ui/FinestreDelMittente.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/PortaFinestraFT.hpp"
#include "transfer/ui/FTSceltaRapida.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/FinestraWidgetInvio.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orvanto {

namespace {

using S = MasterAppDelegateServizi;

S::Riquadro riquadro(const QRect& area) {
    return {{double(area.x()), double(area.y())}, {double(area.width()), double(area.height())}};
}

// This computer's displays as the view of its screen sees them; none
// without an X server.
std::vector<DisplayInfo> monitorAttuali() {
    try {
        return Displays::shared().list();
    } catch (const DisplaysError&) {
        return {};
    }
}

// The view of this screen reaches the permission, the lock, the displays and
// the extended-screen session through it; the control folder cannot.
AmbienteVista ambienteVistaVero() {
    AmbienteVista a;
    a.creaMotore = AmbienteVista::fabbricaMotore;
    a.permesso = [] { return PermessoRegistrazione::verifica(); };
    a.chiediPermesso = [] {
        PermessoRegistrazione::richiedi();
        SCFinestraSchermo::mostra();
    };
    a.bloccato = [] { return AlimentazioneVera::schermoBloccato(); };
    a.usaBloccato = true;
    a.offreEsteso = true;
    a.codificaHEVC = false;
    a.schermiGrezzi = [] { return SchermoGrezzo::di(monitorAttuali()); };
    a.principale = [] { return SchermoGrezzo::principaleDi(monitorAttuali()); };
    a.esteso = []() -> std::optional<AmbienteVista::Esteso> {
        auto& schermo = MotoreSchermo::condiviso();
        const auto numero = schermo.schermoVirtualeAttuale ? schermo.schermoVirtualeAttuale() : std::nullopt;
        if (!numero || *numero == 0) return std::nullopt;
        return AmbienteVista::Esteso{*numero, schermo.nomeEsteso()};
    };
    a.conOrologio = true;
    return a;
}

struct Trasferimento final : S::Trasferimento {
    MotoreTrasferimento& m = MotoreTrasferimento::condiviso();
    // The engine makes its send widget only when it first needs one.
    Trasferimento() {
        MotoreTrasferimento::creaWidget = []() -> std::unique_ptr<WidgetInvio> {
            return std::make_unique<FinestraWidgetInvio>();
        };
    }
    bool migraCartellaRicevuti(const std::filesystem::path& home) override { return m.migraCartellaRicevuti(home); }
    void avviaVedetta() override { m.avviaVedetta(); }
    void ferma() override { m.ferma(); }
    void fermaTutto() override { m.fermaTutto(); }
    bool occupato() override { return m.occupato(); }
    void riprendi() override { m.riprendi(); }
    void sospendi() override { m.sospendi(); }
};

struct Controllo final : S::Controllo {
    MotoreControllo& m = MotoreControllo::condiviso();
    // The engine has no windows of its own: its curtain is ours.
    Controllo() {
        m.creaTendina = [] { return std::make_shared<TendinaFinestra>(); };
        AmbienteVista::fabbricaMotore = []() -> std::unique_ptr<MotoreVista> {
            return std::make_unique<VistaDelMac>(VistaDelMac::predefiniti(MainQueue::shared()));
        };
        AmbienteVista::vero = ambienteVistaVero;
    }
    void rilasciaRimastiPremuti() override { m.rilasciaRimastiPremuti(); }
    void caricaBordo() override { m.caricaBordo(); }
    void avviaVedetta() override { m.avviaVedetta(); }
    bool inSessione() override { return m.inSessione(); }
    bool diLa() override { return m.diLa(); }
    void riprendiCursore() override { m.riprendiCursore(); }
    std::optional<MotoreControllo::Sessione> sessioneAttuale() override { return m.sessioneAttuale(); }
    void riprendiDopoSchermo() override { m.riprendiDopoSchermo(); }
    void sospendiPerSchermo() override { m.sospendiPerSchermo(); }
    void stacca(const std::string& motivo) override { m.stacca(motivo); }
    void spegni() override { m.spegni(); }
};

// The capture node refused: which groups the user needs, as plain text. No
// button opens settings: the groups are changed outside the desktop's settings.
void avvisoPermessoSpecchio() {
    const QString titolo = QString::fromStdString(L10n::text("sc.specchio.permesso.titolo"));
    auto* avviso = new QMessageBox(QMessageBox::Warning, QString::fromStdString(L10n::text("common.app_name")), titolo);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setInformativeText(QString::fromStdString(L10n::text("sc.specchio.permesso.testo")));
    avviso->setStandardButtons(QMessageBox::Ok);
    avviso->setAccessibleName(titolo);
    avviso->setWindowModality(Qt::NonModal);
    avviso->setAttribute(Qt::WA_DeleteOnClose);
    mostraDavanti(*avviso);
}

struct Specchio final : S::Specchio {
    MotoreSpecchio& m = MotoreSpecchio::condiviso();
    Specchio() {
        m.creaFinestra = [](const DispositivoUSB& d) -> std::shared_ptr<FinestraSpecchio> { return SCFinestraSpecchio::crea(d); };
        m.avvisoPermesso = avvisoPermessoSpecchio;
    }
    void avvia() override { m.avvia(); }
    void chiudiTutti() override { m.fermaTutti(); }
    void pausaPerMonitor() override { m.pausaPerSchermo(); }
    void riprendiDopoMonitor() override { m.riprendiDopoMonitor(); }
};

struct Schermo final : S::Schermo {
    MotoreSchermo& m = MotoreSchermo::condiviso();
    // The engine cannot reach the sender's browser, which sits above it.
    Schermo() {
        m.impostaMacSchermoScelto = [](const std::optional<std::string>& c) { BonjourBrowser::impostaMacSchermoScelto(c); };
        PannelliSchermo::installaSulDesktop();
        PannelliSchermo::finestraCifre = {SCFinestraSchermo::mostraCifre, SCFinestraSchermo::chiudiCifre};
    }
    void ruoloAttuale(std::function<std::optional<AppRole>()> hook) override { m.ruoloAttuale = std::move(hook); }
    void avviaEstensione(std::function<void()> hook) override { m.avviaEstensione = std::move(hook); }
    void schermoVirtualeAttuale(std::function<std::optional<std::uint32_t>()> hook) override {
        m.schermoVirtualeAttuale = std::move(hook);
    }
    void avviaRicezione(std::function<void()> hook) override { m.avviaRicezione = std::move(hook); }
    void fermaSessione(std::function<void()> hook) override { m.fermaSessione = std::move(hook); }
    void connessioneInCorso(std::function<std::optional<MotoreSchermo::ConnessioneInCorso>()> hook) override {
        m.connessioneInCorso = std::move(hook);
    }
    void chiudiConnessioneInCorso(std::function<void()> hook) override { m.chiudiConnessioneInCorso = std::move(hook); }
    void riportaIlPuntatore(std::function<void()> hook) override { m.riportaIlPuntatore = std::move(hook); }
    void avvia() override { m.avvia(); }
    void altroRuoloPartito() override { m.altroRuoloPartito(); }
    void annullaRitorno(const std::string& motivo) override { m.annullaRitorno(motivo); }
    std::optional<std::vector<std::uint8_t>> chiaveAudio() override { return m.chiaveAudio(); }
    std::optional<std::string> sorgenteSessione() override { return m.sorgenteSessione(); }
    void chiudiPerUscita() override { m.termina(); }
    void ferma() override { m.ferma(); }
    bool inSessione() override { return m.inSessione(); }
    bool prendiRicezioneDelRitorno() override { return m.prendiRicezioneDelRitorno(); }
    bool puoEstendere() override { return m.puoEstendere(); }
    void ruoloFinito() override { m.ruoloFermato(); }
    void segnalaRitmo(bool verdetto, int disegnati, int decodificati) override {
        m.segnalaRitmo(verdetto, disegnati, decodificati);
    }
    void flussoArrivato() override { m.flussoArrivato(); }
    std::vector<DispositivoSchermo> trovati() override { return m.trovati(); }
};

struct Attesa final : S::Attesa {
    AttesaSchermo& a = AttesaSchermo::condiviso();
    Attesa() {
        a.restaSveglio = &LaunchStatusSetting::preventStandbyEnabled;
        a.dopoIlTuttoSchermo = &DisplayWindowCore::whenClosingDone;
        a.mostraFinestra = [](const std::string& nome, std::function<void()> suUscita) {
            FinestraAttesa::suUscita = std::move(suUscita);
            FinestraAttesa::mostra(nome);
        };
        a.chiudiFinestra = &FinestraAttesa::chiudi;
    }
    void riprendiFunzioni(std::function<void()> chiusura) override { a.riprendiFunzioni = std::move(chiusura); }
    bool occupato() override { return a.occupato(); }
    void sessioneChiusa(std::function<void()> continuazione) override { a.sessioneChiusa(continuazione); }
    void chiusura() override { a.chiusura(); }
};

struct FinestreSchermo final : S::FinestreSchermo {
    void apriGuida(std::function<void()> c) override { SCFinestraSchermo::apriGuida = std::move(c); }
    void estensioneAttiva(std::function<bool()> c) override { SCFinestraSchermo::estensioneAttiva = std::move(c); }
    void cambiaDensita(std::function<bool(double)> c) override { SCFinestraSchermo::cambiaDensita = std::move(c); }
    void cambiaFotogrammi(std::function<bool(int)> c) override { SCFinestraSchermo::cambiaFotogrammi = std::move(c); }
    void suSceltaAudio(std::function<void(const std::string&, bool)> c) override {
        SCFinestraDispositivo::suSceltaAudio = std::move(c);
    }
    void capacitaAudio(std::function<std::pair<bool, PermessoAudio>(const DispositivoSchermo&)> c) override {
        SCFinestraDispositivo::capacitaAudio = std::move(c);
    }
    void disconnetti(std::function<void()> c) override { SCFinestraSchermo::disconnetti = std::move(c); }
    void nascondiFinestre() override { SCFinestraSchermo::nascondiFinestre(); }
    void mostraFinestra() override { SCFinestraSchermo::mostra(); }
    bool sceltaRapidaPronta() override { return SCSceltaRapida::disponibile; }
    void mostraSceltaRapida() override { SCSceltaRapida::mostra(); }
    void chiudiSceltaRapida() override { SCSceltaRapida::chiudiAperta(); }
    void scegli(const DispositivoSchermo& dispositivo) override { SCSceltaRapida::scegli(dispositivo); }
    std::optional<DispositivoSchermo> selezionato() override { return SCSceltaRapida::selezionato(); }
    PermessoAudio permessoAudio() override { return PermessoAudioDiSistema::permesso(); }
};

struct FinestreAltre final : S::FinestreAltre {
    // The engine's door to the transfer window is filled at this same launch step.
    void apriGuidaTrasferimento(std::function<void()> c) override {
        FTTransferWindowController::apriGuida = std::move(c);
        PortaFinestraFT::imposta(FTTransferWindowController::porta());
    }
    // The control window's other links (the engine's hooks, the permission's
    // explanation) are filled at this same launch step.
    void apriGuidaControllo(std::function<void()> c) override {
        PCControlWindowController::apriGuida = std::move(c);
        PCControlWindowController::collega(PCAmbiente::vero());
    }
    bool sceltaRapidaFilePronta() override { return FTSceltaRapida::disponibile; }
    void mostraSceltaRapidaFile() override { FTSceltaRapida::mostra(); }
};

struct Connettore final : S::Connettore {
    void sincronizza() override { Assistenti::condiviso().sincronizza(); }
    void spegniCanale() override { Assistenti::condiviso().spegniCanale(); }
    void ruolo(std::function<std::optional<AppRole>()> c) override { AttrezziOrvanto::condiviso()->ruolo = std::move(c); }
    void apriGuida(std::function<void(GDSection, std::optional<std::string>)> c) override {
        AzioniAssistenti::condiviso().apriGuida = std::move(c);
    }
    void comandi(const S::ChiusureComandi& chiusure) override {
        auto& comandi = Comandi::condiviso();
        comandi.fattibile = chiusure.fattibile;
        // Setting it decides the links that waited, on a later turn: the
        // third closure is in place by then.
        comandi.esegui(chiusure.esegui);
        comandi.estendiVerso = chiusure.estendiVerso;
    }
    void ricevi(const std::string& indirizzo) override { Comandi::condiviso().ricevi(indirizzo); }
};

struct Diagnostica final : S::Diagnostica {
    DiagnosticsLogger& d = DiagnosticsLogger::condiviso();
    bool attiva() override { return d.isActive(); }
    void chiudiScheda(const std::string& titolo) override { d.chiudiScheda(titolo); }
    void ferma() override { d.ferma(); }
};

struct FinestraGuida final : S::FinestraGuida {
    explicit FinestraGuida(std::unique_ptr<GDWindowController> c) : controller(std::move(c)) {}
    std::unique_ptr<GDWindowController> controller;
    void onClose(std::function<void()> chiusura) override { controller->onClose = std::move(chiusura); }
    void mostraSezione(GDSection sezione, const std::optional<std::string>& ancora) override {
        controller->showSection(sezione, ancora);
    }
    void mostra() override { controller->showWindow(); }
    // The program's own close, as a role starts: no wish of the user's to quit.
    void nascondi() override { chiudiDaSola(controller->window()); }
    S::Misura misura() override { return {double(controller->window().width()), double(controller->window().height())}; }
    void sposta(S::Punto origine) override { controller->window().move(int(origine.x), int(origine.y)); }
};

struct Guida final : S::Guida {
    GDAvvio::Decisione decidi() override { return GDAvvio::decidi(); }
    bool giaMostrata() override { return GDAvvio::giaMostrata(); }
    std::pair<S::Punto, S::Punto> affianca(S::Misura guida, S::Misura scelta, S::Riquadro visibile) override {
        return GDAvvio::affianca(guida, scelta, visibile);
    }
    std::unique_ptr<S::FinestraGuida> crea() override {
        return std::make_unique<FinestraGuida>(std::make_unique<GDWindowController>());
    }
    std::unique_ptr<S::FinestraGuida> crea(GDSection sezione, const std::optional<std::string>& ancora) override {
        return std::make_unique<FinestraGuida>(std::make_unique<GDWindowController>(sezione, ancora));
    }
    std::unique_ptr<S::FinestraGuida> creaAlPasso(int passo) override {
        return std::make_unique<FinestraGuida>(std::make_unique<GDWindowController>(passo));
    }
};

struct FinestraScelta final : S::FinestraScelta {
    FinestraScelta() { finestra.setAttribute(Qt::WA_DeleteOnClose, false); }
    RolePickerWindow finestra;
    void mostra() override {
        finestra.show();
        portaDavanti();
    }
    // A closed start window is hidden: it is shown again, not only raised.
    void portaDavanti() override { mostraDavanti(finestra); }
    void nascondi() override { finestra.hide(); }
    S::Misura misura() override { return {double(finestra.width()), double(finestra.height())}; }
    std::optional<S::Riquadro> areaSchermo() override {
        if (auto* schermo = finestra.screen()) return riquadro(schermo->availableGeometry());
        return std::nullopt;
    }
    void sposta(S::Punto origine) override { finestra.move(int(origine.x), int(origine.y)); }
};

struct Shell final : S::Shell {
    std::unique_ptr<AppMenuBarController> icona;

    void apriGuidaSezioneGlobale(std::function<void(int)> c) override { orvanto::apriGuidaSezioneGlobale = std::move(c); }
    void apriGuidaGlobale(std::function<void()> c) override { orvanto::apriGuidaGlobale = std::move(c); }
    void apriFinestraPrincipale(std::function<void()> c) override { orvanto::apriFinestraPrincipale = std::move(c); }
    std::unique_ptr<S::FinestraScelta> creaScelta(std::function<void()> onShowTutorial) override {
        auto scelta = std::make_unique<FinestraScelta>();
        scelta->finestra.onShowTutorial = std::move(onShowTutorial);
        return scelta;
    }
    S::Riquadro areaSchermoPrincipale() override {
        auto* schermo = QGuiApplication::primaryScreen();
        return schermo ? riquadro(schermo->availableGeometry()) : S::Riquadro{};
    }
    void creaIcona(std::function<void()> impostazioni, std::function<void()> guida) override {
        icona = std::make_unique<AppMenuBarController>(std::move(impostazioni), std::move(guida));
    }
    void mostraIcona() override {
        if (icona) icona->mostra();
    }
    void nascondiIcona() override {
        if (icona) icona->nascondi();
    }
    bool vassoioDisponibile() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void installaMenu() override { MenuApp::installa(); }
    bool finestraVisibile() override {
        for (auto* finestra : QApplication::topLevelWidgets()) {
            if (finestra->isVisible() && MenuApp::finestraDellApplicazione(*finestra)) return true;
        }
        return false;
    }
    void attiva() override { alzaFinestre(MenuApp::finestraDellApplicazione); }
    bool chiedi(const std::string& messaggio, const std::string& dettaglio, const std::string& conferma,
                const std::string& annulla) override {
        return chiediAvviso(messaggio, dettaglio, conferma, annulla);
    }
    void termina() override { orvanto::termina(); }
};

struct Scorciatoia final : S::Scorciatoia {
    GlobalHotkey tasto;
    void onTriggered(std::function<void()> azione) override { tasto.onTriggered = std::move(azione); }
    void registra(std::uint32_t keyCode, std::uint32_t modifiers) override { tasto.registerHotkey(keyCode, modifiers); }
    void annulla() override { tasto.unregister(); }
};

struct Processo final : S::Processo {
    std::unique_ptr<S::Scorciatoia> creaScorciatoia() override { return std::make_unique<Scorciatoia>(); }
    void avviaAggiornamenti() override { UpdateController::shared().start(std::make_shared<DialoghiAggiornamento>()); }
    void fermaAggiornamenti() override { UpdateController::shared().ferma(); }
    std::shared_ptr<SenderEngine> creaSender() override {
        // The tray's shared settings entry is the sender's own settings
        // handler, found through the engine once it exists.
        auto motore = std::make_shared<std::weak_ptr<SenderEngine>>();
        MenuCondivisi condivisi;
        condivisi.vociComuni = [motore](QMenu& menu) {
            auto* base = new BaseMenuIcona(BaseMenuIcona::guidaPredefinita(), [motore] {
                auto engine = motore->lock();
                if (!engine || !engine->statusBar() || !engine->statusBar()->openSettingsHandler) return;
                auto impostazioni = engine->statusBar()->openSettingsHandler;
                impostazioni();
            });
            base->setParent(&menu);
            base->menu(menu);
        };
        condivisi.installaMenuApp = [](std::function<void()> suDisconnetti) { MenuApp::installa(std::move(suDisconnetti)); };
        auto engine = std::make_shared<SenderEngine>(
            FinestreDelMittente::ambiente(condivisi, [] { AboutPanel::mostra(); }, BaseMenuIcona::guidaPredefinita()));
        *motore = engine;
        return engine;
    }
    std::shared_ptr<ReceiverEngine> creaReceiver() override {
        // The receiver's tray ends with the shell's own entries, whose
        // settings entry is the engine's, found once it exists.
        auto motore = std::make_shared<std::weak_ptr<ReceiverEngine>>();
        MenuCondivisi condivisi;
        condivisi.vociComuni = [motore](QMenu& menu) {
            auto* base = new BaseMenuIcona(BaseMenuIcona::guidaPredefinita(), [motore] {
                if (auto engine = motore->lock()) engine->openSettings();
            });
            base->setParent(&menu);
            base->menu(menu);
        };
        condivisi.vociTindro = &BaseMenuIcona::vociTindro;
        condivisi.installaMenuApp = [](std::function<void()> suDisconnetti) { MenuApp::installa(std::move(suDisconnetti)); };
        ReceiverEngine::Ambiente ambiente;
        ambiente.displays = Displays::x11();
        ambiente.finestre = creaFinestreRicevitoreQt(condivisi, AppEdition::isTindro(), ambiente.displays);
        ambiente.installaMenuApp = condivisi.installaMenuApp;
        ambiente.termina = [] { orvanto::termina(); };
        ambiente.apriFinestraPrincipale = [] {
            if (orvanto::apriFinestraPrincipale) orvanto::apriFinestraPrincipale();
        };
        auto engine = ReceiverEngine::create(std::move(ambiente));
        *motore = engine;
        return engine;
    }
    std::optional<AppRole> ruoloDaAmbiente() override { return AppRoleStore::fromEnvironment(); }
    void dimenticaRuolo() override { AppRoleStore::forget(); }
    bool apertoAlLogin() override { return AvvioAllAccesso::apertoAlLogin(); }
    bool apertoDalConnettore() override { return AvvioAllAccesso::apertoDalConnettore(); }
    std::filesystem::path home() override {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        if (const passwd* utente = ::getpwuid(::getuid())) return utente->pw_dir;
        return {};
    }
};

struct TindroVero final : S::Tindro {
    TindroVero() {
        t.impostaFinestra({[] {
                               FinestraTindro::costruisci(MotoreSchermo::condiviso(), orvanto::Tindro::condiviso(),
                                                          [] { orvanto::termina(); });
                           },
                           [] { FinestraTindro::mostra(); }});
    }
    orvanto::Tindro& t = orvanto::Tindro::condiviso();
    void avvia(std::function<void(bool)> completamento) override { t.avvia(completamento); }
    void costruisciFinestra() override { t.costruisciFinestra(); }
    void espelliChiavetta() override { t.espelliChiavetta(); }
    void mostraFinestra() override { t.mostraFinestra(); }
};

} // namespace

bool chiediAvviso(const std::string& messaggio, const std::string& dettaglio, const std::string& conferma,
                  const std::string& annulla) {
    QMessageBox avviso;
    avviso.setIcon(QMessageBox::Warning);
    avviso.setTextFormat(Qt::PlainText);
    avviso.setText(QString::fromStdString(messaggio));
    avviso.setInformativeText(QString::fromStdString(dettaglio));
    auto* si = avviso.addButton(QString::fromStdString(conferma), QMessageBox::AcceptRole);
    auto* no = avviso.addButton(QString::fromStdString(annulla), QMessageBox::RejectRole);
    avviso.setDefaultButton(si);
    avviso.setEscapeButton(no);
    avviso.exec();
    return avviso.clickedButton() == si;
}

// The windows through which outside commands and assistants ask the user.
void finestreDelleRichieste() {
    // Kept for the whole run, like the objects that show them.
    static auto* avvisi = new AvvisiComandi;
    static auto* conferma = new ConfermaAssistente;
    auto& comandi = Comandi::condiviso();
    comandi.domanda = AvvisiComandi::domanda;
    comandi.avviso = [](const std::string& titolo, const std::string& testo) { avvisi->mostra(titolo, testo); };
    auto& azioni = AzioniAssistenti::condiviso();
    azioni.conferma = [](const std::string& titolo, const std::string& testo,
                         const AzioniAssistenti::Pulsanti& pulsanti, std::chrono::seconds scadenza,
                         std::function<void(AzioniAssistenti::Risposta)> fine) {
        conferma->mostra(titolo, testo, pulsanti, scadenza, std::move(fine));
    };
    azioni.chiudiConferma = [](AzioniAssistenti::Risposta risposta) { conferma->chiudi(risposta); };
    estendiSuSchermo = [](const DispositivoSchermo& dispositivo) { SCSceltaRapida::scegli(dispositivo); };
    avviaSpecchio = [](const std::string& id, const std::string& nome) { MotoreSpecchio::condiviso().apri(id, nome); };
    fermaSpecchio = [](const std::string& id, const std::string&) { MotoreSpecchio::condiviso().ferma(id); };
    mancaFotocamera = [] {
        return MotoreSpecchio::condiviso().permessoMancante() == MotoreSpecchio::PermessoMancante::fotocamera;
    };
    specchioInPausa = [] { return MotoreSpecchio::condiviso().inPausaPerSchermo; };
    schermoIOSViaCavo = [] { return MotoreSchermo::condiviso().dispositivoIOSViaCavo(); };
}

MasterAppDelegateServizi serviziVeri(WorkQueue& coda) {
    finestreDelleRichieste();
    S s;
    s.trasferimento = std::make_shared<Trasferimento>();
    s.controllo = std::make_shared<Controllo>();
    s.specchio = std::make_shared<Specchio>();
    s.schermo = std::make_shared<Schermo>();
    s.attesa = std::make_shared<Attesa>();
    s.finestreSchermo = std::make_shared<FinestreSchermo>();
    s.finestreAltre = std::make_shared<FinestreAltre>();
    s.connettore = std::make_shared<Connettore>();
    s.diagnostica = std::make_shared<Diagnostica>();
    s.guida = std::make_shared<Guida>();
    s.shell = std::make_shared<Shell>();
    s.processo = std::make_shared<Processo>();
    s.tindro = std::make_shared<TindroVero>();
    TindroExporter::flussi = {[] { PreparaChiavetta::avvia(); },
                              [] { esportaTindro(TindroExporter::trovaPacchetto); }};
    s.esecutore = [](std::weak_ptr<MasterAppDelegate> delegato) {
        return EsecutoreComandi(std::move(delegato), SCNomeDetto::cerca).chiusure();
    };
    s.coda = &coda;
    return s;
}

} // namespace orvanto
