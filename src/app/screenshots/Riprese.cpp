#include "app/screenshots/Riprese.hpp"

#include "app/screenshots/RipreseAssistenti.hpp"
#include "app/screenshots/RipreseControllo.hpp"
#include "app/screenshots/RipreseDiagnostica.hpp"
#include "app/screenshots/RipreseFasciaSpecchio.hpp"
#include "app/screenshots/RipreseRigaSchermo.hpp"
#include "app/screenshots/RipreseTrasferimento.hpp"
#include "app/screenshots/RipreseSceltaFile.hpp"
#include "app/screenshots/RipreseTindro.hpp"
#include "app/screenshots/RipreseGuida.hpp"
#include "app/screenshots/RipreseSpecchio.hpp"

#include "app/ui/AppMenuBarController.hpp"
#include "app/ui/BaseMenuIcona.hpp"
#include "app/ui/AboutPanel.hpp"
#include "app/ui/DialoghiAggiornamento.hpp"
#include "foundation/ui/LockdownAiutante.hpp"
#include "app/ui/LockdownFascia.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "app/ui/NoteVersioneWindow.hpp"
#include "foundation/ui/MenuBarGlyph.hpp"
#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"
#include "sender/ui/StatusBarController.hpp"
#include "app/ui/RolePickerWindow.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCLogView.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermessoTendinaController.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/MenuCondivisi.hpp"
#include "receiver/DiagnosticCheck.hpp"
#include "receiver/ui/DisconnectOverlay.hpp"
#include "receiver/ui/HUDOverlay.hpp"
#include "receiver/ui/LaunchStatusWindow.hpp"
#include "receiver/ui/ReceiverStatusBarController.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"
#include "screen/ui/FinestraAttesa.hpp"
#include "audio/SceltaAudio.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "screen/AvvisoConnessioneInCorso.hpp"
#include "screen/BarraCollegamento.hpp"
#include "screen/PassiCollegamento.hpp"
#include "screen/ui/VistaAvvisoQt.hpp"
#include "screen/ui/VistaBarraQt.hpp"

#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/StatoAttesa.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "screen/ui/SCSceltaRapida.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/defaults/Defaults.hpp"
#include "receiver/pipeline/LaunchStatusSetting.hpp"
#include "control/ui/ManigliaAllunga.hpp"
#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCEdgeDiagramView.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCKeyCapView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPillView.hpp"
#include "control/ui/PCStatusRowView.hpp"
#include "control/ui/RigaAllungabile.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QMessageBox>
#include <QLabel>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

Scena finestra(std::unique_ptr<QWidget> widget) {
    QWidget* soggetto = widget.get();
    return {std::move(widget), soggetto};
}

// The tray icon of one kind at its own size and enlarged, on the window's
// background, drawn in the palette's text colour as a tray shows it.
Scena glifo(MenuBarGlyph::Kind kind) {
    auto riquadro = std::make_unique<QWidget>();
    riquadro->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(riquadro.get());
    for (int lato : {19, 76}) {
        auto* immagine = new QLabel(riquadro.get());
        immagine->setPixmap(MenuBarGlyph::immagine(kind, MenuBarGlyph::lato).pixmap(QSize(lato, lato), pixelRatio));
        layout->addWidget(immagine, 0, Qt::AlignCenter);
    }
    return finestra(std::move(riquadro));
}

// The tray's menu, with a text beside the icon when one is given.
Scena menuIcona(std::optional<std::string> testo) {
    auto proprietario = std::make_unique<QWidget>();
    auto* controller = new AppMenuBarController([] {}, [] {});
    controller->setParent(proprietario.get());
    controller->mostraTesto(testo);
    return Scena{std::move(proprietario), &controller->menu()};
}

// A window its own code keeps (or frees on closing): found once shown.
Scena tenuta(const std::function<bool(QWidget*)>& cerca) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && cerca(widget)) return {nullptr, widget};
    return {};
}

Scena perNome(const QString& nome) {
    return tenuta([&](QWidget* widget) { return widget->objectName() == nome; });
}

// The virtual screen's settings as a window shows them, in one state.
Scena sezioneSchermo(const std::function<void(SezioneSchermoVirtuale&)>& prepara) {
    auto riquadro = std::make_unique<QWidget>();
    riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(riquadro.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* sezione = new SezioneSchermoVirtuale;
    sezione->setFixedWidth(420);
    layout->addWidget(sezione);
    prepara(*sezione);
    return finestra(std::move(riquadro));
}

VirtualDisplayConfig schermo(VirtualDisplayConfig::Preset preset, bool adatta) {
    VirtualDisplayConfig config = VirtualDisplayConfig::defaultConfig().conDimensioni(preset.mode().width,
                                                                                      preset.mode().height);
    config.adattaAllAltroMac = adatta;
    return config;
}


// Lets animations and deferred layouts run for `ms`.
void attendi(int ms) {
    QEventLoop attesa;
    QTimer::singleShot(ms, &attesa, &QEventLoop::quit);
    attesa.exec();
}

// A stand-in for the received screen: the widgets of the receiver lie on it.
class SchermoRicevuto final : public QWidget {
public:
    SchermoRicevuto() { resize(1024, 576); }
    HUDOverlay hud;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sfondo(0, 0, width(), height());
        sfondo.setColorAt(0, QColor(40, 90, 160));
        sfondo.setColorAt(1, QColor(200, 120, 60));
        painter.fillRect(rect(), sfondo);
    }
};

Scena hud() {
    auto schermo = std::make_unique<SchermoRicevuto>();
    schermo->hud.attach(schermo.get());
    schermo->hud.statsProvider = [] {
        HUDStats stats;
        stats.decodedTotal = 18734;
        stats.decodedFps = 59.94;
        stats.resolution = {2560, 1600};
        stats.reasmDropped = 3;
        stats.reasmDup = 1;
        stats.reasmLate = 2;
        return stats;
    };
    schermo->hud.toggle();
    schermo->hud.refresh();
    return finestra(std::move(schermo));
}

Scena copertina(bool fallimento) {
    auto schermo = std::make_unique<SchermoRicevuto>();
    auto* overlay = new DisconnectOverlay(schermo.get());
    overlay->setGeometry(schermo->rect());
    if (fallimento)
        overlay->showFailure(QString::fromStdString(L10n::text("receiver.decode_fail.size.title")),
                             QString::fromStdString(ErrorCode(ErrorCode::risoluzioneTroppoAlta)
                                                        .userText(L10n::format("receiver.decode_fail.size.message",
                                                                               {"6016×3384", "5120×2880"}))),
                             QString::fromStdString(L10n::text("common.button.quit")));
    schermo->show();
    overlay->show();
    attendi(400);
    return finestra(std::move(schermo));
}

DiagnosticResult risultato(int i, DiagnosticResult::Status stato) {
    auto r = DiagnosticCheck::initialResults()[static_cast<std::size_t>(i)];
    r.status = stato;
    return r;
}

Scena diagnostica(int fase) {
    auto window = std::make_unique<LaunchStatusWindow>(false);
    window->prepareDiagnostics(DiagnosticCheck::initialResults());
    window->showDiagnostics();
    using S = DiagnosticResult::Status;
    if (fase == 0) {
        auto r = risultato(0, S::pass);
        r.detail = L10n::format("diagnostic.check.interfaces.pass.detail", {"Ethernet (192.168.1.20)"});
        window->updateDiagnostic(0, r);
        auto in = risultato(1, S::running);
        in.detail = L10n::text("diagnostic.status.checking");
        window->updateDiagnostic(1, in);
    } else {
        std::vector<DiagnosticResult> fine;
        auto a = risultato(0, S::pass);
        a.detail = L10n::format("diagnostic.check.interfaces.pass.detail", {"Ethernet (192.168.1.20)"});
        fine.push_back(a);
        auto b = risultato(1, S::warning);
        b.detail = L10n::text("diagnostic.check.tb_bridge.warning.detail");
        b.remediation = L10n::text("diagnostic.check.tb_bridge.warning.remediation");
        b.extendedHelp = L10n::text("diagnostic.check.tb_bridge.extended_help");
        fine.push_back(b);
        auto c = risultato(2, S::pass);
        c.detail = L10n::text("diagnostic.check.port.pass.detail");
        fine.push_back(c);
        auto d = risultato(3, S::fail);
        d.detail = ErrorCode(ErrorCode::firewallStealth).userText(L10n::text("diagnostic.check.firewall.fail.stealth.detail"));
        d.remediation = L10n::text("diagnostic.check.firewall.fail.stealth.remediation");
        fine.push_back(d);
        for (int i = 0; i < 4; ++i) window->updateDiagnostic(i, fine[static_cast<std::size_t>(i)]);
        const auto sommario = DiagnosticCheck::summary(fine);
        window->finishDiagnostics(QString::fromStdString(sommario.title), QString::fromStdString(sommario.body),
                                  sommario.healthy);
    }
    window->show();
    attendi(100);
    if (fase == 2) {
        window->diagnosticsRows()[1].infoButton->click();
        attendi(100);
        QWidget* nuvoletta = window->activePopover();
        return Scena{std::move(window), nuvoletta};
    }
    return finestra(std::move(window));
}

// The shell's shared tray entries, as the application hands them.
MenuCondivisi condivisi() {
    MenuCondivisi condivisi;
    condivisi.vociComuni = [](QMenu& menu) {
        auto* base = new BaseMenuIcona([] {}, [] {});
        base->setParent(&menu);
        base->menu(menu);
    };
    condivisi.vociTindro = &BaseMenuIcona::vociTindro;
    return condivisi;
}

// The receiver's tray menu.
Scena menuRicevitore(bool tindro) {
    struct Portatore final : QWidget {
        std::unique_ptr<ReceiverStatusBarController> controller;
    };
    auto portatore = std::make_unique<Portatore>();
    portatore->controller = std::make_unique<ReceiverStatusBarController>(tindro, condivisi());
    portatore->controller->setStatus(QString::fromStdString(
        L10n::format("statusbar.status.listening_on_interfaces", {"Thunderbolt + Ethernet"})));
    QWidget* menu = &portatore->controller->menu();
    return Scena{std::move(portatore), menu};
}

// The waiting window as the screen machine shows it, with the close disc
// that a mouse move brings, or dimmed as after two minutes.
// Keeps a screen panel's object alive while its window is pictured.
class TienePannello final : public QWidget {
public:
    std::shared_ptr<BarraCollegamento> barra;
    std::shared_ptr<AvvisoConnessioneInCorso> avviso;
};

Scena barraCollegamento(const std::function<void(BarraCollegamento&)>& prepara) {
    auto tiene = std::make_unique<TienePannello>();
    auto vista = std::make_unique<VistaBarraQt>([] { return std::vector<DisplayInfo>{}; });
    QWidget* pannello = vista->finestra();
    tiene->barra = std::make_shared<BarraCollegamento>("Portatile di Anna", std::move(vista), MainQueue::shared());
    prepara(*tiene->barra);
    return {std::move(tiene), pannello};
}

// A failure card as the connection steps make it from a catalogue text.
void erroreDaCatalogo(BarraCollegamento& barra, ErrorCode codice, const std::string& messaggio,
                      std::optional<BarraCollegamento::Comando> laterale, std::vector<BarraCollegamento::Comando> comandi) {
    auto [dettaglio, nota] = PassiCollegamento::dividiTesto(codice.textWithCode(messaggio));
    barra.mostraErrore(L10n::format("sc.esito.non.riuscito", {"Portatile di Anna"}), dettaglio, nota,
                       std::move(laterale), std::move(comandi));
}

Scena avvisoInCorso(const std::optional<std::string>& altro) {
    auto tiene = std::make_unique<TienePannello>();
    auto vista = std::make_unique<VistaAvvisoQt>();
    QWidget* pannello = vista->finestra();
    tiene->avviso = std::make_shared<AvvisoConnessioneInCorso>("Portatile di Anna", altro, 14, [] {}, [] {},
                                                               std::move(vista), MainQueue::shared());
    // Sized and placed as the notice shows itself.
    tiene->avviso->mostra();
    return {std::move(tiene), pannello};
}

Scena attesa(bool conTondo, bool attenuata) {
    FinestraAttesa::chiudi();
    FinestraAttesa::Durate durate;
    durate.comparsa = std::chrono::milliseconds(0);
    durate.accensioneTondo = std::chrono::milliseconds(0);
    durate.animazioneSpostamento = std::chrono::milliseconds(0);
    durate.animazioneAttenuazione = std::chrono::milliseconds(0);
    durate.spostamento = std::chrono::milliseconds(attenuata ? 50 : 60'000);
    durate.attenuazione = std::chrono::milliseconds(0);
    FinestraAttesa::durate = durate;
    FinestraAttesa::mostra("Portatile di Anna");
    FinestraAttesa* finestra = FinestraAttesa::attuale();
    if (conTondo) finestra->mostraTondo();
    attendi(attenuata ? 120 : 30);
    return Scena{nullptr, finestra};
}

// The screen window over a scripted engine, in the state `prepara` sets;
// `poi` acts on the built window. Screen capture is refused, as on a first
// start, so the banner shows where the computer can extend.
Scena finestraSchermo(const std::function<void(TestMotoreSchermo&)>& prepara,
                      const std::function<QWidget*(SCFinestraSchermo&)>& poi = {}) {
    struct Portatore final : QWidget {
        MainQueue principale;
        TestMotoreSchermo motore{principale, Defaults::standard()};
        std::unique_ptr<SCFinestraSchermo> finestra;
    };
    auto portatore = std::make_unique<Portatore>();
    portatore->motore.impostaTrovati({});
    portatore->motore.impostaStato(StatoSchermo::inAscolto());
    prepara(portatore->motore);
    SCFinestraSchermo::Dipendenze d;
    d.motore = &portatore->motore;
    d.principale = &portatore->principale;
    d.permessoRegistrazione = [] { return false; };
    d.chiudiSceltaRapida = [] {};
    portatore->finestra = std::make_unique<SCFinestraSchermo>(d);
    QWidget* soggetto = poi ? poi(*portatore->finestra) : portatore->finestra.get();
    return Scena{std::move(portatore), soggetto};
}

std::vector<DispositivoSchermo> dueSchermi() {
    DispositivoSchermo studio;
    studio.nome = "Studio di Anna";
    studio.servizio = "Studio di Anna";
    DispositivoSchermo portatile;
    portatile.nome = "Portatile di Marco";
    portatile.servizio = "Portatile di Marco";
    return {studio, portatile};
}

// Stay-awake on with a three-hour wait in safety, or off.
void impostaSveglio(bool acceso) {
    Defaults::standard().set(LaunchStatusSetting::preventStandbyKey, DefaultsValue(acceso));
    DurataAttesa::salva(DurataAttesa::ore3);
    ModoAttesa::salva(ModoAttesa::inSicurezza);
}

// Found screens as the role picker lists them, one row per state.
Scena righeDispositivi() {
    auto riquadro = std::make_unique<QWidget>();
    riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(riquadro.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* cornice = new CorniceElenco;
    auto* righe = new QVBoxLayout(cornice);
    righe->setContentsMargins(0, 0, 0, 0);
    righe->setSpacing(0);
    const struct {
        const char* nome;
        const char* modello;
        const char* tipo;
        TipoCollegamento link;
        SCRigaDispositivo::Stato stato;
    } voci[] = {
        {"Studio di Anna", "MacStudio", "mac", TipoCollegamento::thunderbolt, SCRigaDispositivo::Stato::inUso},
        {"Portatile di Luca", "MacBookPro", "mac", TipoCollegamento::wifi, SCRigaDispositivo::Stato::libero},
        {"iPad di Sara", "", "ipad", TipoCollegamento::ethernet, SCRigaDispositivo::Stato::inCorso},
        {"Fisso in sala", "ThinkCentre", "mac", TipoCollegamento::wifi, SCRigaDispositivo::Stato::occupato},
    };
    for (std::size_t i = 0; i < std::size(voci); ++i) {
        DispositivoSchermo d;
        d.nome = voci[i].nome;
        d.modello = voci[i].modello;
        d.dispositivo = voci[i].tipo;
        d.percorso = Percorso{"", "", "", voci[i].link, "10.0.0.7"};
        righe->addWidget(new SCRigaDispositivo(d, d.nome, voci[i].stato, true, i + 1 == std::size(voci)));
    }
    cornice->setFixedWidth(520);
    layout->addWidget(cornice);
    return finestra(std::move(riquadro));
}

// The device windows' engines: a scripted screen engine and a sound server
// that answers, so that every box shows as in a running application.
struct MotoriRiprese {
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo-riprese");
    TestMotoreSchermo schermo{MainQueue::shared(), *deposito};
    MotoreSpecchio specchio;
    DisponibilitaAudio audio{std::make_shared<FakeSystemAudioTap>(), MainQueue::shared()};
    PermessoAudio permesso = PermessoAudio::dato;

    static MotoriRiprese& condivisi() {
        static MotoriRiprese* motori = [] {
            auto* m = new MotoriRiprese;
            SCFinestraDispositivo::ambiente() = {&m->schermo, &m->specchio, &m->audio, &MainQueue::shared()};
            SCFinestraDispositivo::capacitaAudio = [m](const DispositivoSchermo& d) {
                return std::pair{d.riproduceAudio, m->permesso};
            };
            return m;
        }();
        return *motori;
    }
};

DispositivoSchermo dispositivoRipresa(const char* nome, const char* tipo, const char* modello, TipoCollegamento link) {
    DispositivoSchermo d;
    d.nome = nome;
    d.servizio = std::string(nome) + "._orvanto";
    d.dispositivo = tipo;
    d.modello = modello;
    d.percorso = Percorso{"", "", "", link, "10.0.0.7"};
    d.riproduceAudio = true;
    return d;
}

// The quick picker of screens over a scripted engine, in the state
// `prepara` sets; the first screen was the last chosen.
Scena sceltaRapida(const std::function<void(TestMotoreSchermo&)>& prepara) {
    struct Portatore final : QWidget {
        MainQueue principale;
        std::shared_ptr<Defaults> deposito = Defaults::suite("scelta-riprese");
        TestMotoreSchermo motore{principale, *deposito};
        ~Portatore() override {
            SCSceltaRapida::chiudiAperta();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    auto portatore = std::make_unique<Portatore>();
    portatore->motore.impostaStato(StatoSchermo::inAscolto());
    portatore->motore.impostaTrovati({dispositivoRipresa("Studio di Anna", "mac", "MacStudio", TipoCollegamento::thunderbolt),
                                      dispositivoRipresa("Portatile di Luca", "mac", "MacBookPro", TipoCollegamento::wifi),
                                      dispositivoRipresa("iPad di Sara", "ipad", "", TipoCollegamento::ethernet)});
    portatore->deposito->set(SCSceltaRapida::chiaveUltimo, "Studio di Anna");
    prepara(portatore->motore);
    SCSceltaRapida::usa({&portatore->motore, portatore->deposito.get(), [] {}});
    SCSceltaRapida::mostra();
    QWidget* pannello = SCSceltaRapida::attuale()->pannello();
    return Scena{std::move(portatore), pannello};
}

// A device window in one state; the registry keeps it until the scene goes.
Scena finestraDispositivo(DispositivoSchermo d, PermessoAudio permesso = PermessoAudio::dato) {
    auto& motori = MotoriRiprese::condivisi();
    motori.permesso = permesso;
    SCFinestraDispositivo::mostra(d);
    MainQueue::shared().drain();
    auto* finestra = SCFinestraDispositivo::finestra(d.id());
    return {std::unique_ptr<QWidget>(finestra), finestra};
}

Scena finestraUSB(const DispositivoUSB& usb) {
    auto& motori = MotoriRiprese::condivisi();
    motori.specchio.collegati = {usb};
    motori.specchio.impostaGrandezza(usb.nome, 0.65);
    SCFinestraDispositivo::mostraUSB(usb);
    auto* finestra = SCFinestraDispositivo::finestra("servizio-usb:" + usb.nome);
    return {std::unique_ptr<QWidget>(finestra), finestra};
}

// A view of the pairing and control windows on the window's background, at
// a window's width.
Scena vistaPC(QWidget* vista, int larghezza = 620) {
    auto riquadro = std::make_unique<QWidget>();
    riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(riquadro.get());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(vista);
    riquadro->resize(larghezza, layout->hasHeightForWidth() ? layout->totalHeightForWidth(larghezza)
                                                            : riquadro->sizeHint().height());
    return finestra(std::move(riquadro));
}

// The kit's pieces side by side: cards, key caps, pills, an elided label and
// the symbols its windows draw.
Scena kitPC() {
    auto* kit = new QWidget;
    auto* colonna = new QVBoxLayout(kit);
    auto* riga = new QHBoxLayout;
    PCCardView* carta = PCCardView::make();
    carta->setFixedSize(120, 44);
    riga->addWidget(carta);
    PCCardView* pannello = PCCardView::make(PCMetrics::cardRadius);
    pannello->setFixedSize(120, 44);
    riga->addWidget(pannello);
    riga->addWidget(new PCKeyCapView(QStringLiteral("Ctrl+Alt+Super")));
    riga->addWidget(new PCKeyCapView(QStringLiteral("Ctrl+Alt+Super"), 14));
    riga->addStretch(1);
    colonna->addLayout(riga);
    auto* pillole = new QHBoxLayout;
    pillole->addWidget(new PCPillView(QStringLiteral("Sempre consentito"), PCPillView::Kind::allowed));
    pillole->addWidget(new PCPillView(QStringLiteral("Rifiutato"), PCPillView::Kind::denied));
    pillole->addWidget(new PCPillView(QStringLiteral("Una volta"), PCPillView::Kind::neutral));
    pillole->addStretch(1);
    colonna->addLayout(pillole);
    PCLabel* lunga = makeLabel(QStringLiteral("Un nome di computer molto lungo che non entra nella riga e finisce con i puntini"),
                               PCFont::subject(), PCColor::primaryText);
    lunga->setFixedWidth(300);
    colonna->addWidget(lunga);
    auto* simboli = new QHBoxLayout;
    for (const char* nome : {"bolt.fill", "arrow.left", "arrow.right", "lock", "hand.raised.fill", "checkmark.shield",
                             "xmark", "chevron.down", "chevron.right", "exclamationmark.circle", "keyboard", "gearshape"}) {
        auto* simbolo = new QLabel;
        Tinta::simbolo(simbolo, Simbolo{nome, 22, QFont::Normal, PCColor::primaryText, QString::fromLatin1(nome)});
        simboli->addWidget(simbolo);
    }
    simboli->addStretch(1);
    colonna->addLayout(simboli);
    return vistaPC(kit);
}

Scena rigaStato(PCStatusRowView::State stato, std::optional<std::string> trasporto = std::nullopt,
                double trascina = 0) {
    auto* riga = new PCStatusRowView;
    riga->trasportoInUso = std::move(trasporto);
    riga->apply(stato);
    Scena scena = vistaPC(riga);
    if (trascina > 0) {
        scena.soggetto->show();
        QCoreApplication::processEvents();
        riga->allungabile().maniglia()->suInizio();
        riga->allungabile().maniglia()->suTrascina(trascina);
        scena.soggetto->resize(scena.soggetto->width(), scena.soggetto->sizeHint().height());
    }
    return scena;
}

Scena diagramma(PCEdge lato, PCEdgeDiagramView::Mode modo) {
    auto* vista = new PCEdgeDiagramView;
    vista->show(lato, modo);
    return vistaPC(vista, 200);
}

Scena pannelloCoppia(const PCPairPanelView::Mode& modo, std::optional<int> scadenza) {
    auto* pannello = new PCPairPanelView;
    pannello->onCancel = [] {};
    pannello->configure("482913", modo);
    pannello->showExpiry(scadenza);
    return vistaPC(pannello, 560);
}

std::vector<PCDecision> decisioniEsempio(int consentite, int negate) {
    const char* nomi[] = {"Studio di Anna", "Fisso di Luca", "Ufficio", "Portatile di Sara", "Sala riunioni"};
    std::vector<PCDecision> tutte;
    for (int i = 0; i < consentite + negate; ++i)
        tutte.push_back({"chiave" + std::to_string(i), nomi[i % 5], i % 2 ? "Wi-Fi" : "cavo Thunderbolt",
                         QDateTime(QDate(2026, 11, 3 + i), QTime(9, 30)),
                         i < consentite ? PCDecision::Kind::allowedAlways : PCDecision::Kind::denied});
    return tutte;
}

Scena fasciaDecisioni(const std::vector<PCDecision>& decisioni) {
    auto* fascia = new PCDecidedBandView;
    fascia->update(decisioni);
    return vistaPC(fascia);
}

Scena registro(int righe, bool aperto, bool punto) {
    auto* vista = new PCLogView;
    vista->setFixedHeight(aperto ? 220 : 30);
    const std::pair<const char*, PCLogTone> esempi[] = {
        {"09:41:02  Cerco altri computer sul cavo", PCLogTone::normal},
        {"09:41:04  Trovato Studio di Anna (169.254.12.7)", PCLogTone::normal},
        {"09:41:05  <b>Studio</b> chiede di collegarsi", PCLogTone::normal},
        {"09:41:09  Il Wi-Fi è più lento del cavo", PCLogTone::warning},
        {"09:41:12  Collegamento chiuso dall'altro computer", PCLogTone::bad},
    };
    for (int i = 0; i < righe; ++i) vista->append(esempi[i % 5].first, esempi[i % 5].second);
    if (punto) {
        vista->setExpanded(false);
        vista->append("09:42:00  Di nuovo chiuso", PCLogTone::bad);
    }
    vista->setExpanded(aperto);
    return vistaPC(vista);
}

} // namespace

const std::vector<Ripresa>& riprese() {
    static const std::vector<Ripresa> tutte = [] {
        std::vector<Ripresa> elenco{
        {"tray-glyph-idle", [] { return glifo(MenuBarGlyph::Kind::idle); }},
        {"tray-glyph-sender", [] { return glifo(MenuBarGlyph::Kind::sender); }},
        {"tray-glyph-receiver", [] { return glifo(MenuBarGlyph::Kind::receiver); }},
        {"tray-menu", [] { return menuIcona(std::nullopt); }},
        {"tray-menu-text", [] { return menuIcona("Controllo di Portatile di Anna"); }},
        {"sender-tray-menu",
         [] {
             auto proprietario = std::make_unique<QWidget>();
             auto* barra = new StatusBarController(condivisi());
             barra->setParent(proprietario.get());
             barra->updateStatus("✓ 169.254.10.2 · 812 pkt/s · 41.3 Mbps · loss 0.0%");
             return Scena{std::move(proprietario), &barra->statusMenu()};
         }},
        {"sender-permission-banner",
         [] {
             auto avviso = std::make_unique<AvvisoRegistrazioneSchermo>("launchwindow.screenrec.warning",
                                                                        "launchwindow.screenrec.warning.bold", false,
                                                                        [] { return false; });
             avviso->setFixedWidth(480);
             return finestra(std::move(avviso));
         }},
        {"sender-permission-banner-centred",
         [] {
             auto avviso = std::make_unique<AvvisoRegistrazioneSchermo>("launchwindow.screenrec.warning",
                                                                        "launchwindow.screenrec.warning.bold", true,
                                                                        [] { return false; });
             avviso->setFixedWidth(620);
             return finestra(std::move(avviso));
         }},
        {"rolepicker", [] { return finestra(std::make_unique<RolePickerWindow>()); }},
        {"receiver-hud", [] { return hud(); }},
        {"receiver-overlay-lost", [] { return copertina(false); }},
        {"receiver-overlay-failure", [] { return copertina(true); }},
        {"receiver-diagnostics-checking", [] { return diagnostica(0); }},
        {"receiver-diagnostics-finished", [] { return diagnostica(1); }},
        {"receiver-diagnostics-popover", [] { return diagnostica(2); }},
        {"receiver-tray-menu", [] { return menuRicevitore(false); }},
        {"receiver-tray-menu-tindro", [] { return menuRicevitore(true); }},
        {"lockdown-banner",
         [] {
             auto fascia = std::make_unique<Lockdown::Fascia>();
             fascia->setFixedWidth(580);
             return finestra(std::move(fascia));
         }},
        {"lockdown-popover",
         [] {
             auto ancora = std::make_unique<QWidget>();
             auto* layout = new QHBoxLayout(ancora.get());
             Lockdown::Lucchetto* lucchetto = Lockdown::lucchetto();
             layout->addWidget(lucchetto);
             ancora->show();
             Lockdown::Aiutante::condiviso().mostra(lucchetto, Lockdown::tendinaPredefinita());
             return Scena{std::move(ancora), Lockdown::Aiutante::condiviso().tendina()};
         }},
        {"pair-panel-answering",
         [] { return pannelloCoppia(PCPairPanelView::Answering{}, 42); }},
        {"pair-panel-waiting",
         [] { return pannelloCoppia(PCPairPanelView::Waiting{"Studio di Anna"}, 57); }},
        {"decided-band-empty", [] { return fasciaDecisioni({}); }},
        {"decided-band", [] { return fasciaDecisioni(decisioniEsempio(2, 1)); }},
        {"permissions-sheet",
         [] { return finestra(std::make_unique<PCPermissionsSheetController>(decisioniEsempio(3, 2))); }},
        {"permissions-sheet-empty",
         [] { return finestra(std::make_unique<PCPermissionsSheetController>(std::vector<PCDecision>{})); }},
        {"log-closed", [] { return registro(4, false, false); }},
        {"log-open", [] { return registro(12, true, false); }},
        {"log-dotted", [] { return registro(7, false, true); }},
        {"role-dot",
         [] {
             auto riquadro = std::make_unique<QWidget>();
             riquadro->setAutoFillBackground(true);
             auto* layout = new QHBoxLayout(riquadro.get());
             for (auto tinta : {Colori::etichettaTerziaria, Colori::verde, Colori::arancione, Colori::rosso, Colori::blu})
                 for (int lato : {8, 16}) {
                     auto* dot = new PCRolePickerDot;
                     dot->setFixedSize(lato, lato);
                     dot->setTinta(tinta);
                     layout->addWidget(dot, 0, Qt::AlignVCenter);
                 }
             return finestra(std::move(riquadro));
         }},
        {"permission-popover",
         [] {
             auto ancora = std::make_unique<QWidget>();
             auto* layout = new QHBoxLayout(ancora.get());
             auto* luce = new QPushButton(QStringLiteral("!"));
             layout->addWidget(luce);
             ancora->show();
             QPointer<QWidget> tendina = Lockdown::Aiutante::condiviso().mostra(
                 luce, std::make_unique<PCPermessoTendinaController>([] {}));
             return Scena{std::move(ancora), tendina.data()};
         }},
        {"about",
         [] {
             AboutPanel::mostra();
             return perNome(QStringLiteral("AboutPanel"));
         }},
        {"release-notes",
         [] {
             NoteVersioneWindow::mostra();
             return perNome(QStringLiteral("NoteVersioneWindow"));
         }},
        {"update-available",
         [] {
             static DialoghiAggiornamento dialoghi;
             dialoghi.mostraAggiornamento({"4.1", "4.1", "https://orvanto.example/"});
             return tenuta([](QWidget* widget) { return qobject_cast<QMessageBox*>(widget) != nullptr; });
         }},
        {"virtual-display", [] { return sezioneSchermo([](SezioneSchermoVirtuale& sezione) { sezione.ricarica(); }); }},
        {"virtual-display-custom",
         [] {
             return sezioneSchermo([](SezioneSchermoVirtuale& sezione) {
                 VirtualDisplayConfig config = VirtualDisplayConfig::defaultConfig().conDimensioni(3000, 2000, true);
                 config.mode.refreshRate = 75;
                 config.guiDensity = 1.5;
                 config.adattaAllAltroMac = false;
                 sezione.applica(config);
             });
         }},
        {"virtual-display-locked",
         [] {
             return sezioneSchermo([](SezioneSchermoVirtuale& sezione) {
                 sezione.setSchermoAltroMacPixel(SezioneSchermoVirtuale::Pixel{2552, 1176});
                 sezione.applica(VirtualDisplayConfig::defaultConfig().conDimensioni(2552, 1176));
                 sezione.setBloccataPerIOS(true);
             });
         }},
        {"virtual-display-fit-off-warning",
         [] {
             return sezioneSchermo([](SezioneSchermoVirtuale& sezione) {
                 sezione.setSchermoAltroMacPixel(SezioneSchermoVirtuale::Pixel{3024, 1964});
                 sezione.applica(schermo(VirtualDisplayConfig::Preset::fiveK, false));
             });
         }},
        {"virtual-display-switch-to-30",
         [] {
             // The offer shows only while the wired profile may run above 30.
             ::setenv("ORVANTO_PROFILE_FPS", "60", 1);
             Scena scena = sezioneSchermo([](SezioneSchermoVirtuale& sezione) {
                 sezione.applica(schermo(VirtualDisplayConfig::Preset::macBookPro14, true));
                 sezione.setSchermoInAffanno(true);
             });
             ::unsetenv("ORVANTO_PROFILE_FPS");
             return scena;
         }},
        {"pc-kit", [] { return kitPC(); }},
        {"pc-status-searching", [] { return rigaStato(PCStatusRowView::Searching{"Thunderbolt"}); }},
        {"pc-status-pairing", [] { return rigaStato(PCStatusRowView::Pairing{"Portatile di Anna"}); }},
        {"pc-status-found", [] { return rigaStato(PCStatusRowView::Found{2, "Thunderbolt"}); }},
        {"pc-status-controlling",
         [] {
             return rigaStato(PCStatusRowView::Controlling{"Portatile di Anna", PCEdge::right, std::nullopt},
                              "Thunderbolt");
         }},
        {"pc-status-controlling-failed",
         [] {
             return rigaStato(PCStatusRowView::Controlling{"Portatile di Anna", PCEdge::right,
                                                           L10n::text("pc.status.failed.intercept")},
                              "Thunderbolt");
         }},
        {"pc-status-away", [] { return rigaStato(PCStatusRowView::ControlAway{"Portatile di Anna"}, "Thunderbolt"); }},
        {"pc-status-obeying",
         [] {
             return rigaStato(PCStatusRowView::Obeying{"Portatile di Anna", 1284, 1280, "DP-1", std::nullopt},
                              "Wi-Fi");
         }},
        {"pc-status-obeying-failed",
         [] {
             return rigaStato(PCStatusRowView::Obeying{"Portatile di Anna", 1284, 1280, std::nullopt,
                                                       L10n::text("pc.status.failed.lost")},
                              "Wi-Fi");
         }},
        {"pc-status-off", [] { return rigaStato(PCStatusRowView::Off{}); }},
        {"pc-status-nocable", [] { return rigaStato(PCStatusRowView::NoCable{}); }},
        {"pc-status-grown",
         [] {
             return rigaStato(PCStatusRowView::Controlling{"Il computer dello studio al secondo piano, quello vicino "
                                                           "alla finestra che dà sul cortile interno",
                                                           PCEdge::left, std::nullopt},
                              "Thunderbolt", 400);
         }},
        {"pc-diagram-idle", [] { return diagramma(PCEdge::right, PCEdgeDiagramView::Mode::idle); }},
        {"pc-diagram-connected-right", [] { return diagramma(PCEdge::right, PCEdgeDiagramView::Mode::connected); }},
        {"pc-diagram-connected-left", [] { return diagramma(PCEdge::left, PCEdgeDiagramView::Mode::connected); }},
        {"pc-diagram-away-right", [] { return diagramma(PCEdge::right, PCEdgeDiagramView::Mode::away); }},
        {"pc-diagram-away-left", [] { return diagramma(PCEdge::left, PCEdgeDiagramView::Mode::away); }},
        {"screen-bar-countdown", [] { return barraCollegamento([](BarraCollegamento& b) { b.avviaConto(5, [] {}, [] {}); }); }},
        {"screen-bar-connecting",
         [] { return barraCollegamento([](BarraCollegamento& b) { b.mostraCollegamento(L10n::text("launchwindow.step.screen_capture"), 0.6); }); }},
        {"screen-bar-succeeded",
         [] {
             return barraCollegamento([](BarraCollegamento& b) {
                 b.mostraRiuscito(L10n::format("sc.dispositivo.collegato",
                                               {TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare()}),
                                  1.5);
             });
         }},
        {"screen-bar-failed-kz2001",
         [] {
             return barraCollegamento([](BarraCollegamento& b) {
                 erroreDaCatalogo(b, ErrorCode::capturePermissionDenied,
                                  L10n::text("senderengine.step.capture.permission_denied"), std::nullopt,
                                  {{L10n::text("common.button.close"), true, [] {}}});
             });
         }},
        {"screen-bar-no-sender",
         [] {
             return barraCollegamento([](BarraCollegamento& b) {
                 erroreDaCatalogo(b, ErrorCode::nessunSenderCollegato, PassiCollegamento::testoNessunMittente(false, 15),
                                  BarraCollegamento::Comando{L10n::text("mainmenu.diagnostics"), false, [] {}},
                                  {{L10n::text("common.button.cancel"), false, [] {}},
                                   {L10n::text("receiverengine.alert.no_sender.button.retry"), true, [] {}}});
             });
         }},
        {"screen-bar-cancelled",
         [] {
             return barraCollegamento([](BarraCollegamento& b) {
                 b.mostraAnnullato(L10n::format("sc.esito.annullato", {"Portatile di Anna"}),
                                   L10n::text("common.button.close"));
             });
         }},
        {"screen-notice-control", [] { return avvisoInCorso(std::string("Mac Studio")); }},
        {"screen-notice-transfer", [] { return avvisoInCorso(std::nullopt); }},

        {"screen-picker-list", [] { return sceltaRapida([](TestMotoreSchermo&) {}); }},
        {"screen-picker-off", [] {
             return sceltaRapida([](TestMotoreSchermo& m) {
                 m.impostaTrovati({});
                 m.impostaAcceso(false);
                 m.impostaStato(StatoSchermo::spento());
             });
         }},
        {"screen-picker-connecting", [] {
             return sceltaRapida([](TestMotoreSchermo& m) { m.impostaStato(StatoSchermo::inCorso("Studio di Anna")); });
         }},
        {"screen-window-off", [] {
             return finestraSchermo([](TestMotoreSchermo& m) {
                 m.impostaAcceso(false);
                 m.impostaStato(StatoSchermo::spento());
             });
         }},
        {"screen-window-searching", [] { return finestraSchermo([](TestMotoreSchermo&) {}); }},
        {"screen-window-found", [] {
             return finestraSchermo([](TestMotoreSchermo& m) { m.impostaTrovati(dueSchermi()); });
         }},
        {"screen-window-connecting", [] {
             return finestraSchermo([](TestMotoreSchermo& m) {
                 m.impostaTrovati(dueSchermi());
                 m.impostaRichiesta("Studio di Anna", "482913", true, 1);
                 m.impostaStato(StatoSchermo::inCorso("Studio di Anna"));
             });
         }},
        {"screen-window-session", [] {
             return finestraSchermo([](TestMotoreSchermo& m) {
                 m.impostaTrovati(dueSchermi());
                 m.impostaRichiesta("Studio di Anna", std::nullopt, false, 0);
                 m.impostaSessione("Studio di Anna", true, TipoCollegamento::thunderbolt);
             });
         }},
        {"screen-window-nonetwork-lockdown", [] {
             Lockdown::imposta(true);
             auto scena = finestraSchermo([](TestMotoreSchermo& m) {
                 m.impostaWiFi(false);
                 m.impostaStato(StatoSchermo::senzaRete());
             });
             Lockdown::imposta(false);
             return scena;
         }},
        {"screen-window-pairing-answering", [] {
             return finestraSchermo([](TestMotoreSchermo&) {}, [](SCFinestraSchermo& f) -> QWidget* {
                 SCFinestraSchermo::mostraCifre("Portatile di Marco", "482913", 20, [](DecisioneSchermo) {});
                 return &f;
             });
         }},
        {"screen-window-pairing-waiting", [] {
             return finestraSchermo(
                 [](TestMotoreSchermo& m) { m.impostaStato(StatoSchermo::inCorso("Studio di Anna")); },
                 [](SCFinestraSchermo& f) -> QWidget* {
                     SCFinestraSchermo::mostraCifre("Studio di Anna", "482913", 20, nullptr);
                     return &f;
                 });
         }},
        {"screen-window-decisions-sheet", [] {
             AutorizzazioniSchermo::dimenticaTutte();
             AutorizzazioniSchermo::ricordaConsenso(std::vector<std::uint8_t>(32, 0x5a), "Studio di Anna");
             AutorizzazioniSchermo::ricordaBlocco(std::vector<std::uint8_t>(32, 0xc3), "Portatile sconosciuto");
             auto scena = finestraSchermo([](TestMotoreSchermo&) {}, [](SCFinestraSchermo& f) -> QWidget* {
                 f.show();
                 f.apriFoglio();
                 return f.foglioConsensi();
             });
             AutorizzazioniSchermo::dimenticaTutte();
             return scena;
         }},
        {"screen-window-waiting-off", [] {
             impostaSveglio(false);
             auto scena = finestraSchermo([](TestMotoreSchermo&) {});
             Defaults::standard().remove(LaunchStatusSetting::preventStandbyKey);
             return scena;
         }},
        {"screen-window-waiting-on", [] {
             impostaSveglio(true);
             auto scena = finestraSchermo([](TestMotoreSchermo&) {});
             Defaults::standard().remove(LaunchStatusSetting::preventStandbyKey);
             return scena;
         }},
        {"screen-device-rows", [] { return righeDispositivi(); }},
        {"device-window-computer",
         [] {
             return finestraDispositivo(
                 dispositivoRipresa("Studio di Anna", "mac", "MacStudio", TipoCollegamento::thunderbolt));
         }},
        {"device-window-tablet",
         [] {
             auto d = dispositivoRipresa("iPad di Sara", "ipad", "", TipoCollegamento::ethernet);
             d.pannello = std::pair{2732.0, 2048.0};
             d.scelteGrandezza = 3;
             return finestraDispositivo(d);
         }},
        {"device-window-phone-wifi",
         [] {
             auto d = dispositivoRipresa("iPhone di Luca", "iphone", "", TipoCollegamento::wifi);
             d.pannello = std::pair{1179.0, 2556.0};
             return finestraDispositivo(d);
         }},
        {"device-window-usb-mirror", [] { return finestraUSB({"usb-1", "iPad di Anna"}); }},
        {"device-window-audio-banner",
         [] {
             auto d = dispositivoRipresa("Portatile di Luca", "mac", "MacBookAir", TipoCollegamento::wifi);
             SceltaAudio::salva(SceltaAudio::altroMac, d.id());
             return finestraDispositivo(d, PermessoAudio::negato);
         }},
        {"standby-waiting", [] { return attesa(false, false); }},
        {"standby-waiting-disc", [] { return attesa(true, false); }},
        {"standby-waiting-dimmed", [] { return attesa(false, true); }},
        };
        for (Ripresa& ripresa : ripreseControllo()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseRigaSchermo()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseTrasferimento()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseSceltaFile()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseTindro()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseGuida()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseSpecchio()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseFasciaSpecchio()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseAssistenti()) elenco.push_back(std::move(ripresa));
        for (Ripresa& ripresa : ripreseDiagnostica()) elenco.push_back(std::move(ripresa));
        return elenco;
    }();
    return tutte;
}

QString piattaformaRiprese(QTemporaryFile& descrizione) {
    if (!descrizione.open()) return QStringLiteral("offscreen");
    descrizione.write(R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    descrizione.flush();
    return QStringLiteral("offscreen:configfile=") + descrizione.fileName();
}

void caratteriDelDesktop(double punti) {
    QFont font = QApplication::font();
    font.setPointSizeF(punti);
    QApplication::setFont(font);
}

std::optional<Foto> scatta(const Ripresa& ripresa, bool scuro) {
    QApplication::setPalette(Colori::palette(scuro));
    QCoreApplication::processEvents();
    Scena scena = ripresa.costruisci();
    if (!scena.soggetto) return std::nullopt;
    scena.soggetto->show();
    QCoreApplication::processEvents();
    QImage image(scena.soggetto->size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    scena.soggetto->render(&image);
    return Foto{std::move(scena), std::move(image)};
}

} // namespace orvanto
