#include "control/ui/PCControlWindowController.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/Attuatore.hpp"
#include "control/ui/AiutoAccessibilita.hpp"
#include "control/ui/ElencoMac.hpp"
#include "control/ui/PCAccessibilityWarningRow.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCEdgeDiagramView.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCKeyCapView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCLogView.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "control/ui/PCStatusRowView.hpp"
#include "control/ui/PermessoAccessibilita.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/ChiusuraDaTastiera.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/Saluto.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The window's content. Its least size already holds every wrapped line at
// its width, which its labels see to: the window scrolls below that size,
// not below the taller one it would prefer.
class Pila final : public QVBoxLayout {
  public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override { return false; }
};

const char* const chiaveRegistroAperto = "controllo.registroAperto";

QString qt(const std::string& testo) {
    return QString::fromStdString(testo);
}

QString formato(std::string_view chiave, const L10n::Arguments& argomenti) {
    return qt(L10n::format(chiave, argomenti));
}

QWidget* separatore() {
    auto* linea = new QFrame;
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Plain);
    Tinta::testo(linea, PCColor::separator);
    return linea;
}

PCLabel* intestazione(const char* chiave) {
    return makeLabel(testoPC(chiave).toUpper(), PCFont::sectionHeader(), PCColor::secondaryText);
}

QCheckBox* opzione(const char* chiave) {
    auto* casella = new QCheckBox(testoPC(chiave));
    casella->setFont(Caratteri::sistema(11.5));
    Tinta::testo(casella, PCColor::secondaryText);
    return casella;
}

QPushButton* pulsante(const char* chiave) {
    auto* p = new QPushButton(testoPC(chiave));
    p->setFont(PCFont::button());
    p->setAutoDefault(false);
    return p;
}

PCLogTone tonoDi(Tono tono) {
    switch (tono) {
    case Tono::guasto:
        return PCLogTone::bad;
    case Tono::avviso:
        return PCLogTone::warning;
    case Tono::normale:
        break;
    }
    return PCLogTone::normal;
}

// The status row's short word for a session's failure; the log has it whole.
std::optional<std::string> guastoDa(std::optional<MotoreControllo::Guasto> guasto) {
    if (!guasto) return std::nullopt;
    switch (*guasto) {
    case MotoreControllo::Guasto::intercettatore:
        return testoPC("pc.status.failed.intercept").toStdString();
    case MotoreControllo::Guasto::attuatore:
        return testoPC("pc.status.failed.perform").toStdString();
    case MotoreControllo::Guasto::eventiPersi:
        break;
    }
    return testoPC("pc.status.failed.lost").toStdString();
}

PCAmbiente& ambienteCondiviso() {
    static PCAmbiente ambiente;
    return ambiente;
}

QPointer<PCControlWindowController>& istanza() {
    static QPointer<PCControlWindowController> finestra;
    return finestra;
}

} // namespace

PCControlWindowController* PCControlWindowController::condiviso() {
    return istanza();
}

void PCControlWindowController::mostra() {
    if (!istanza()) {
        if (!ambienteCondiviso().motore) ambienteCondiviso() = PCAmbiente::vero();
        // Kept for the life of the process, as the engine that feeds it.
        istanza() = new PCControlWindowController(ambienteCondiviso());
    }
    istanza()->mettiDavanti();
}

void PCControlWindowController::collega(PCAmbiente ambiente) {
    ambienteCondiviso() = ambiente;
    ambiente.motore->apriFinestra = [] { mostra(); };
    ambiente.motore->finestraVisibile = [] { return istanza() && istanza()->isVisible(); };
    Attuatore::impostaAperturaImpostazioni([] { mostraAiutoAccessibilita(QApplication::activeWindow()); });
}

PCControlWindowController::PCControlWindowController(PCAmbiente ambiente)
    : a_(ambiente), motore_(*ambiente.motore) {
    vista = [this] { return motore_.nomeSchermoInVista(); };
    costruisci();
    chiudiDaTastiera(*this, [this] { return pairPanel_->rispondiEsc(); });

    statusRow_->apply(PCStatusRowView::Off{});
    abilitaComandi(false);
    diagram_->show(edge_, PCEdgeDiagramView::Mode::idle);
    scriviIstruzioni(false);

    motore_.caricaBordo();
    edge_ = motore_.bordo() == BordoDiUscita::sinistro ? PCEdge::left : PCEdge::right;
    (edge_ == PCEdge::left ? edgeLeft_ : edgeRight_)->setChecked(true);

    autoDetect_->setChecked(motore_.automatico());
    aggiornaLucchettoWiFi();
    shareClipboard_->setChecked(motore_.condividiAppunti());
    // However a box changes (a click, the keyboard, a screen reader's toggle
    // action), the setting follows it; where the window sets a box from the
    // engine or Lockdown, it does so unheard.
    connect(autoDetect_, &QCheckBox::toggled, this, [this] { cambiaAutomatico(); });
    connect(useWiFi_, &QCheckBox::toggled, this, [this] { cambiaWiFi(); });
    connect(shareClipboard_, &QCheckBox::toggled, this, [this] { cambiaAppunti(); });

    diagram_->show(edge_, PCEdgeDiagramView::Mode::idle);
    scriviIstruzioni(false);

    osservatoreImpostazioni_ = NotificationCenter::defaultCenter().addObserver(
        std::string(AzioniAssistenti::impostazioniCambiateDaUnAssistente), *a_.principale,
        [finestra = QPointer(this)] {
            if (finestra) finestra->rileggiBordo();
        });

    statusRow_->onAction = [finestra = QPointer(this)] {
        if (finestra) finestra->aiuto();
    };
    statusRow_->setSuCambioAltezza([finestra = QPointer(this)](double delta) {
        if (finestra) finestra->cresci(delta);
    });

    pairPanel_->onDeny = [this] { rispondi(false, false); };
    pairPanel_->onBlock = [this] { rispondi(false, true); };
    pairPanel_->onAllowOnce = [this] { rispondi(true, false); };
    pairPanel_->onAllowAlways = [this] { rispondi(true, true); };
    pairPanel_->onCancel = [this] { annulla(); };

    installaSuMotore();

    ricaricaDecisioni();
    mostraAvviso(!a_.permesso->concesso());
    mostraElenco(motore_.trovati());
    mostraStatoPonte(motore_.stato());
    for (const MotoreControllo::RigaRecente& riga : motore_.registroRecente())
        logView_->append(riga.testo, tonoDi(riga.tono));
    if (auto codice = motore_.codiceInCorso()) mostraCodice(codice);

    orologioStato_ = std::make_unique<DispatchTimer>(*a_.principale, 1s, [this] { tick(); });
}

PCControlWindowController::~PCControlWindowController() = default;

void PCControlWindowController::installaSuMotore() {
    const QPointer<PCControlWindowController> finestra(this);
    motore_.suStato = [finestra](const StatoPonte& stato) {
        if (finestra) finestra->mostraStatoPonte(stato);
    };
    motore_.suElenco = [finestra](const std::vector<MacDaComandare>& trovati) {
        if (finestra) finestra->mostraElenco(trovati);
    };
    motore_.suRegistro = [finestra](const std::string& riga, Tono tono) {
        if (finestra) finestra->logView_->append(riga, tonoDi(tono));
    };
    motore_.suCodice = [finestra](const std::optional<std::string>& codice) {
        if (finestra) finestra->mostraCodice(codice);
    };
    motore_.suRichiesta = [finestra](const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                     const std::string& codice, std::function<void(bool)> decidi) {
        if (finestra) finestra->mostraRichiesta(nome, chiave, codice, std::move(decidi));
    };
    motore_.suRichiestaDecaduta = [finestra] {
        if (finestra) finestra->richiestaDecaduta();
    };
}

Lockdown::Lucchetto* PCControlWindowController::lucchettoWiFi() const {
    return lucchettoWiFi_;
}

Lockdown::Lucchetto* PCControlWindowController::lucchettoMonitor() const {
    return lucchettoMonitor_;
}

PCPermissionsSheetController* PCControlWindowController::foglioPermessi() const {
    return foglioPermessi_;
}

void PCControlWindowController::mettiDavanti() { mostraDavanti(*this); }

void PCControlWindowController::costruisci() {
    setWindowTitle(testoPC("pc.window.title"));
    setAccessibleName(testoPC("pc.window.title"));
    setMinimumSize(PCMetrics::minWindowSize);
    resize(PCMetrics::windowSize);
    if (QScreen* schermo = screen()) move(schermo->availableGeometry().center() - rect().center());

    statusRow_ = new PCStatusRowView;
    warningRow_ = new PCAccessibilityWarningRow(*a_.permesso, *a_.principale);
    warningRow_->suConcesso = [this] { mostraAvviso(false); };
    pairPanel_ = new PCPairPanelView;
    // The digits and answers are never squeezed: the log gives way first.
    pairPanel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    decidedBand_ = new PCDecidedBandView;
    decidedBand_->onManage = [this] { gestisciDecisioni(); };
    logView_ = new PCLogView;
    diagram_ = new PCEdgeDiagramView;

    // Everything scrolls when the screen is too low for it, at a large
    // desktop font say; otherwise the window grows to show it all.
    corpo_ = new QWidget;
    corpo_->installEventFilter(this);
    root_ = new Pila(corpo_);
    root_->setContentsMargins(PCMetrics::padding, PCMetrics::topInset, PCMetrics::padding, PCMetrics::bottomInset);
    root_->setSpacing(0);
    root_->addWidget(costruisciTestata());
    root_->addSpacing(PCMetrics::headerSpacing);
    root_->addWidget(costruisciOpzioni());
    root_->addSpacing(PCMetrics::sectionSpacing);
    root_->addWidget(statusRow_);
    spazioDopoStato_ = new QSpacerItem(0, PCMetrics::sectionSpacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
    root_->addItem(spazioDopoStato_);
    // The row's gap below it goes with the row.
    auto* conAvviso = new QWidget;
    auto* avviso = new QVBoxLayout(conAvviso);
    avviso->setContentsMargins(0, 0, 0, PCMetrics::compactSpacing);
    avviso->addWidget(warningRow_);
    root_->addWidget(conAvviso);
    root_->addWidget(pairPanel_);
    actionBlock_ = costruisciBloccoAzioni();
    root_->addWidget(actionBlock_);
    root_->addSpacing(PCMetrics::innerSpacing);
    root_->addWidget(separatore());
    root_->addSpacing(PCMetrics::innerSpacing);
    root_->addWidget(costruisciPassaggio());
    root_->addSpacing(PCMetrics::innerSpacing);
    root_->addWidget(decidedBand_);
    root_->addSpacing(PCMetrics::innerSpacing);
    root_->addWidget(separatore());
    root_->addSpacing(PCMetrics::compactSpacing);
    root_->addWidget(logView_, 1);
    root_->addSpacing(PCMetrics::innerSpacing);
    root_->addWidget(separatore());
    scorrimento_ = new QScrollArea;
    scorrimento_->setFrameShape(QFrame::NoFrame);
    scorrimento_->setFocusPolicy(Qt::NoFocus);
    scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorrimento_->setWidgetResizable(true);
    scorrimento_->setWidget(corpo_);
    scorrimento_->viewport()->setAutoFillBackground(false);
    corpo_->setAutoFillBackground(false);
    auto* finestra = new QVBoxLayout(this);
    finestra->setContentsMargins(0, 0, 0, 0);
    finestra->addWidget(scorrimento_);

    pairPanel_->hide();
    warningRow_->hide();
    conAvviso->setVisible(false);

    // Applied before onToggle, so that opening the window stores nothing.
    const auto salvato = DepositoControllo::predefiniti().object(chiaveRegistroAperto);
    const bool aperto = !salvato || !std::holds_alternative<bool>(*salvato) || std::get<bool>(*salvato);
    logView_->setExpanded(aperto);
    logView_->onToggle = [](bool aperto) { DepositoControllo::predefiniti().set(chiaveRegistroAperto, aperto); };

    aggiornaLucchettoWiFi();
    osservatoreLockdown_ = NotificationCenter::defaultCenter().addObserver(
        std::string(Lockdown::cambiata), *a_.principale, [finestra = QPointer(this)] {
            if (finestra) finestra->aggiornaLucchettoWiFi();
        });

    scriviIstruzioni(false);
    diagram_->show(edge_, PCEdgeDiagramView::Mode::idle);
}

QWidget* PCControlWindowController::costruisciTestata() {
    helpButton_ = new PulsanteSimbolo(
        Simbolo{"questionmark", 13, QFont::Normal, PCColor::secondaryText, testoPC("rolepicker.button.help_tooltip")},
        testoPC("rolepicker.button.help_tooltip"));
    connect(helpButton_, &QPushButton::clicked, this, [this] { guidaCliccata(); });
    Disponibilita::segna(*helpButton_, GDWindowController::disponibile);

    auto* rigaTitolo = new QHBoxLayout;
    rigaTitolo->setSpacing(8);
    rigaTitolo->addWidget(makeLabel(testoPC("pc.header.title"), PCFont::title(), PCColor::primaryText));
    rigaTitolo->addWidget(helpButton_);
    rigaTitolo->addStretch(1);

    auto* blocco = new QVBoxLayout;
    blocco->setSpacing(3);
    blocco->addLayout(rigaTitolo);
    PCLabel* sottotitolo = makeLabel(testoPC("pc.header.subtitle"), PCFont::body(), PCColor::secondaryText);
    // A sentence: at a larger desktop font it takes a second line, not "…".
    sottotitolo->setWordWrap(true);
    sottotitolo->setIntero(true);
    blocco->addWidget(sottotitolo);

    powerSwitch_ = new Interruttore;
    powerSwitch_->setAccessibleName(testoPC("pc.power"));
    connect(powerSwitch_, &QAbstractButton::toggled, this, [this] { togglePower(); });
    lucchettoMonitor_ = Lockdown::lucchettoNascosto("monitor.lucchetto.titolo", "monitor.lucchetto.corpo");

    auto* testata = new QWidget;
    auto* riga = new QHBoxLayout(testata);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->addLayout(blocco, 1);
    riga->addSpacing(9);
    auto* potenza = new QHBoxLayout;
    potenza->setSpacing(9);
    potenza->addWidget(makeLabel(testoPC("pc.power"), PCFont::button(), PCColor::secondaryText));
    potenza->addWidget(lucchettoMonitor_);
    potenza->addWidget(powerSwitch_);
    riga->addLayout(potenza);
    riga->setAlignment(potenza, Qt::AlignTop);
    return testata;
}

QWidget* PCControlWindowController::costruisciOpzioni() {
    autoDetect_ = opzione("pc.opt.autodetect");
    useWiFi_ = opzione("pc.opt.wifi");
    shareClipboard_ = opzione("pc.opt.clipboard");
    lucchettoWiFi_ = Lockdown::lucchetto();

    auto* opzioni = new QWidget;
    auto* riga = new QHBoxLayout(opzioni);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setSpacing(0);
    riga->addWidget(autoDetect_);
    riga->addSpacing(22);
    riga->addWidget(useWiFi_);
    riga->addSpacing(6);
    riga->addWidget(lucchettoWiFi_);
    riga->addStretch(1);
    return opzioni;
}

QWidget* PCControlWindowController::costruisciBloccoAzioni() {
    macPopup_ = new QComboBox;
    macPopup_->setFont(Caratteri::sistema(12.5));
    commandButton_ = pulsante("pc.found.command");
    detachButton_ = pulsante("pc.found.detach");
    connect(commandButton_, &QPushButton::clicked, this, [this] { commandTapped(); });
    connect(detachButton_, &QPushButton::clicked, this, [this] { detachTapped(); });
    connect(macPopup_, &QComboBox::currentIndexChanged, this, [this] { scriviIstruzioni(motore_.diLa()); });

    auto* comandi = new QHBoxLayout;
    comandi->setSpacing(9);
    comandi->addWidget(macPopup_, 1);
    comandi->addWidget(commandButton_);
    comandi->addWidget(detachButton_);

    auto* tasti = new QHBoxLayout;
    tasti->setSpacing(8);
    tasti->addWidget(new PCKeyCapView(QStringLiteral("Ctrl+Alt+Super")));
    // The keys' meanings read whole: the window widens for them.
    PCLabel* riprendi = makeLabel(testoPC("pc.keys.resume"), PCFont::hint(), PCColor::secondaryText);
    riprendi->setIntero(true);
    tasti->addWidget(riprendi);
    tasti->addWidget(makeLabel(QStringLiteral("·"), PCFont::hint(), PCColor::tertiaryText));
    tasti->addWidget(new PCKeyCapView(QStringLiteral("Ctrl+Alt+Shift+Super")));
    PCLabel* riprendiEStacca = makeLabel(testoPC("pc.keys.resumeDetach"), PCFont::hint(), PCColor::secondaryText);
    riprendiEStacca->setIntero(true);
    tasti->addWidget(riprendiEStacca);
    tasti->addStretch(1);

    auto* blocco = new QWidget;
    auto* pila = new QVBoxLayout(blocco);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(9);
    // On Linux a combo box is named by its current item; the header labels it.
    PCLabel* titolo = intestazione("pc.found.title");
    titolo->setBuddy(macPopup_);
    pila->addWidget(titolo);
    pila->addLayout(comandi);
    pila->addLayout(tasti);
    return blocco;
}

QWidget* PCControlWindowController::costruisciPassaggio() {
    edgeLeft_ = pulsante("pc.pass.left");
    edgeRight_ = pulsante("pc.pass.right");
    auto* gruppo = new QButtonGroup(this);
    gruppo->setExclusive(true);
    auto* lati = new QWidget;
    // The sides are physical: left stays on the left under any language.
    lati->setLayoutDirection(Qt::LeftToRight);
    auto* latiRiga = new QHBoxLayout(lati);
    latiRiga->setContentsMargins(0, 0, 0, 0);
    latiRiga->setSpacing(0);
    for (QPushButton* lato : {edgeLeft_, edgeRight_}) {
        lato->setCheckable(true);
        gruppo->addButton(lato);
        latiRiga->addWidget(lato);
        connect(lato, &QPushButton::clicked, this, [this] { edgeChanged(); });
    }
    edgeRight_->setChecked(true);

    auto* rigaBordo = new QHBoxLayout;
    rigaBordo->setSpacing(12);
    rigaBordo->addWidget(makeLabel(testoPC("pc.pass.edgeLabel"), PCFont::button(), PCColor::secondaryText));
    rigaBordo->addWidget(lati);
    rigaBordo->addStretch(1);
    rigaBordo->addWidget(diagram_);

    PCLabel* istruzioni = makeLabel({}, PCFont::detail(), PCColor::secondaryText);
    istruzioni->setWordWrap(true);
    istruzioni->setIntero(true);
    instructions_ = istruzioni;
    // Never narrower than this, however the window is sized.
    instructions_->setMinimumWidth(240);
    instructions_->setMaximumHeight(QFontMetrics(PCFont::detail()).lineSpacing() * 3 + 2);

    auto* sezione = new QWidget;
    auto* pila = new QVBoxLayout(sezione);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(9);
    pila->addWidget(intestazione("pc.pass.title"));
    pila->addLayout(rigaBordo);
    pila->addWidget(instructions_);
    pila->addWidget(shareClipboard_);
    return sezione;
}

void PCControlWindowController::togglePower() {
    if (powerSwitch_->isChecked())
        motore_.accendi();
    else
        motore_.spegniDaUtente();
}

void PCControlWindowController::cambiaAutomatico() {
    motore_.impostaAutomatico(autoDetect_->isChecked());
}

void PCControlWindowController::cambiaWiFi() {
    motore_.impostaWiFi(useWiFi_->isChecked());
    mostraStatoPonte(motore_.stato());
}

void PCControlWindowController::cambiaAppunti() {
    motore_.impostaAppunti(shareClipboard_->isChecked());
}

void PCControlWindowController::commandTapped() {
    if (auto mac = macScelto(*macPopup_, macTrovati_)) motore_.comanda(*mac);
}

void PCControlWindowController::detachTapped() {
    motore_.stacca(L10n::text("pcl.staccato.mano"));
}

void PCControlWindowController::guidaCliccata() {
    if (apriGuida) apriGuida();
}

bool PCControlWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == corpo_ && event->type() == QEvent::LayoutRequest) adatta();
    return QWidget::eventFilter(watched, event);
}

bool PCControlWindowController::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    // Framed by the window manager only once mapped: the title bar then
    // takes its room from the screen's, and the window, fitted again, is
    // brought back whole onto it.
    const auto tipo = event->type();
    if ((tipo == QEvent::Move || tipo == QEvent::Resize) && isVisible()) {
        const int bordi = frameGeometry().height() - height();
        if (bordi != bordiNoti_) {
            bordiNoti_ = bordi;
            adatta();
            riportaSulloSchermo(*this);
        }
    }
    return fatto;
}

void PCControlWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    adatta();
}

void PCControlWindowController::adatta() {
    // The window's own minimum keeps Qt from growing it to fit its content:
    // the code panel, taller than the block it replaces, grows it downwards,
    // and texts that read whole at the desktop's font widen it; never
    // beyond its screen's free area, where the content scrolls instead.
    // The inner blocks' sizes reach this layout only at their own next pass:
    // laid out here, the innermost first. Only a block with a change is laid
    // out again; asking every block afresh posted the body a new request, and
    // each fit called for the next without end.
    const QList<QWidget*> blocchi = corpo_->findChildren<QWidget*>();
    for (auto blocco = blocchi.rbegin(); blocco != blocchi.rend(); ++blocco)
        if (QLayout* layout = (*blocco)->layout()) layout->activate();
    QSize serve = root_->minimumSize();
    QSize libero = QWIDGETSIZE_MAX * QSize(1, 1);
    if (const QScreen* schermo = screen()) {
        const QSize cornice = frameGeometry().size() - size();
        libero = schermo->availableGeometry().size() - cornice;
    }
    // The application's menu bar sits above what scrolls.
    serve.rheight() += altezzaBarraMenu(*this);
    if (serve.height() > libero.height()) serve.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    serve = serve.boundedTo(libero);
    setMinimumSize(PCMetrics::minWindowSize.expandedTo(QSize(serve.width(), 0)).boundedTo(libero));
    if (width() < serve.width() || height() < serve.height()) resize(size().expandedTo(serve));
    if (height() > libero.height()) resize(width(), libero.height());
}

void PCControlWindowController::keyPressEvent(QKeyEvent* event) {
    const bool invio = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (invio && event->modifiers() == Qt::NoModifier && actionBlock_->isVisible()) {
        commandTapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PCControlWindowController::abilitaComandi(bool abilita) {
    macPopup_->setEnabled(abilita);
    commandButton_->setEnabled(abilita);
    detachButton_->setEnabled(abilita);
}

void PCControlWindowController::mostraStatoPonte(const StatoPonte& stato) {
    powerSwitch_->setEnabled(!motore_.sospesoPerSchermo());
    lucchettoMonitor_->setVisible(motore_.sospesoPerSchermo());
    statusRow_->trasportoInUso = motore_.stradaDaMostrare();
    applicaStato(stato);
}

void PCControlWindowController::applicaStato(const StatoPonte& stato) {
    using Caso = StatoPonte::Caso;
    using Mode = PCEdgeDiagramView::Mode;
    const std::string nome = Testo::perMostrare(stato.nome);
    struct Controlli {
        bool popup, comanda, stacca, nascondiPannello;
        std::optional<Mode> modo;
        std::optional<bool> istruzioniVia;
    };
    PCStatusRowView::State riga = PCStatusRowView::Off{};
    Controlli c{false, false, false, false, Mode::idle, false};
    bool acceso = true;
    switch (stato.caso) {
    case Caso::inAscolto: {
        const std::string trasporto = motore_.stradaDaMostrare().value_or(L10n::text("pc.transport.thunderbolt"));
        if (macTrovati_.empty()) {
            riga = PCStatusRowView::Searching{trasporto};
            c = {true, false, false, true, std::nullopt, std::nullopt};
        } else {
            riga = PCStatusRowView::Found{static_cast<int>(macTrovati_.size()), trasporto};
            c = {true, true, false, true, Mode::idle, std::nullopt};
        }
        break;
    }
    case Caso::inCorso:
        riga = PCStatusRowView::Pairing{nome};
        c = {false, false, true, false, std::nullopt, std::nullopt};
        break;
    case Caso::collegato:
        if (!stato.comando) {
            riga = PCStatusRowView::Obeying{nome, motore_.ricevuti(), motore_.eseguiti(),
                                            vista ? vista() : std::nullopt, guastoDa(motore_.guasto())};
            c = {false, false, true, true, std::nullopt, std::nullopt};
        } else if (motore_.diLa()) {
            riga = PCStatusRowView::ControlAway{nome};
            c = {false, false, true, false, Mode::away, true};
        } else {
            riga = PCStatusRowView::Controlling{nome, edge_, guastoDa(motore_.guasto())};
            c = {false, false, true, true, Mode::connected, false};
        }
        break;
    case Caso::spento:
        acceso = false;
        break;
    case Caso::senzaCavo:
        acceso = motore_.vuoleAcceso();
        if (acceso) {
            riga = PCStatusRowView::NoCable{};
            c = {true, false, false, true, std::nullopt, std::nullopt};
        }
        break;
    }
    {
        const QSignalBlocker zitto(powerSwitch_);
        powerSwitch_->setChecked(acceso);
    }
    statusRow_->apply(riga);
    macPopup_->setEnabled(c.popup);
    commandButton_->setEnabled(c.comanda);
    detachButton_->setEnabled(c.stacca);
    if (c.nascondiPannello && !abbinamentoInCorso_) mostraPannello(false);
    if (c.modo) diagram_->show(edge_, *c.modo);
    if (c.istruzioniVia) scriviIstruzioni(*c.istruzioniVia);
}

void PCControlWindowController::mostraElenco(const std::vector<MacDaComandare>& trovati) {
    riempiElencoMac(*macPopup_, macTrovati_, trovati, "pc.found.entry", "pc.found.none");
    macTrovati_ = trovati;
    mostraStatoPonte(motore_.stato());
    scriviIstruzioni(motore_.diLa());
}

void PCControlWindowController::scriviIstruzioni(bool via) {
    std::optional<std::string> nome;
    if (auto scelto = macScelto(*macPopup_, macTrovati_)) nome = Testo::perMostrare(scelto->nomeDaMostrare(macTrovati_));
    const std::string lato = localizedName(via ? opposite(edge_) : edge_).toStdString();
    QString testo;
    if (!via)
        testo = nome ? formato("pc.pass.instr", {lato, *nome}) : formato("pc.pass.instr.noMac", {lato});
    else
        testo = nome ? formato("pc.pass.instr.away", {*nome, lato}) : formato("pc.pass.instr.away.noMac", {lato});
    instructions_->setText(testo);
}

void PCControlWindowController::edgeChanged() {
    edge_ = edgeLeft_->isChecked() ? PCEdge::left : PCEdge::right;
    motore_.impostaBordo(edge_ == PCEdge::left ? BordoDiUscita::sinistro : BordoDiUscita::destro);
    mostraBordo();
}

void PCControlWindowController::mostraBordo() {
    using Mode = PCEdgeDiagramView::Mode;
    const Mode modo = motore_.diLa() ? Mode::away : motore_.stato().eCollegato() ? Mode::connected : Mode::idle;
    diagram_->show(edge_, modo);
    scriviIstruzioni(motore_.diLa());
}

void PCControlWindowController::rileggiBordo() {
    edge_ = motore_.bordo() == BordoDiUscita::sinistro ? PCEdge::left : PCEdge::right;
    (edge_ == PCEdge::left ? edgeLeft_ : edgeRight_)->setChecked(true);
    mostraBordo();
}

void PCControlWindowController::aggiornaLucchettoWiFi() {
    const bool chiuso = Lockdown::attivo();
    lucchettoWiFi_->setVisible(chiuso);
    useWiFi_->setEnabled(!chiuso);
    // Lockdown unchecks the box without taking the setting away.
    const QSignalBlocker zitto(useWiFi_);
    useWiFi_->setChecked(!chiuso && motore_.wifiAmmesso());
}

void PCControlWindowController::mostraPannello(bool mostra) {
    segnaDomanda(*this, mostra);
    pairPanel_->setVisible(mostra);
    actionBlock_->setVisible(!mostra);
}

void PCControlWindowController::chiudiAbbinamento() {
    fermaConto();
    abbinamentoInCorso_ = false;
    mostraPannello(false);
}

void PCControlWindowController::mostraCodice(const std::optional<std::string>& codice) {
    attesaPannello_.reset();
    if (!codice) {
        chiudiAbbinamento();
        return;
    }
    const StatoPonte stato = motore_.stato();
    const std::string altro = stato.caso == StatoPonte::Caso::inCorso ? Testo::perMostrare(stato.nome)
                                                                       : L10n::text("pc.pass.otherMac");
    const Clock::TimePoint arrivo = a_.principale->clock().now();
    attesaPannello_ = std::make_unique<DispatchTimer>(
        *a_.principale, 500ms,
        [this, codice = *codice, altro, arrivo] {
            if (!motore_.codiceInCorso()) return;
            abbinamentoInCorso_ = true;
            pairPanel_->configure(codice, PCPairPanelView::Waiting{altro});
            // The countdown's line first, so that the window fits the panel with it.
            avviaConto(arrivo);
            mostraPannello(true);
            AnelloFuoco::daiFuoco(*pairPanel_->cancelButton());
        },
        DispatchTimer::Repeat::once);
}

void PCControlWindowController::mostraRichiesta(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                                const std::string& codice, std::function<void(bool)> decidi) {
    // A newer request displaces the one shown: that one is answered no now,
    // rather than left to lapse unanswered.
    if (std::optional<Richiesta> sostituita = std::exchange(richiestaInCorso_, std::nullopt))
        if (sostituita->decidi) sostituita->decidi(false);
    richiestaInCorso_ = Richiesta{nome, chiave, std::move(decidi)};
    // The answers are not left behind a sheet that would block them.
    chiudiFogli(*this);
    abbinamentoInCorso_ = true;
    pairPanel_->configure(codice, PCPairPanelView::Answering{Testo::perMostrare(nome)});
    avviaConto(a_.principale->clock().now());
    mostraPannello(true);
    mettiDavanti();
    AnelloFuoco::daiFuoco(*pairPanel_->denyButton());
}

void PCControlWindowController::richiestaDecaduta() {
    if (!richiestaInCorso_) return;
    richiestaInCorso_.reset();
    chiudiAbbinamento();
}

void PCControlWindowController::rispondi(bool consenti, bool ricorda) {
    chiudiAbbinamento();
    if (std::optional<Richiesta> richiesta = std::exchange(richiestaInCorso_, std::nullopt)) {
        if (ricorda) {
            AutorizzazioniControllo::ricorda(richiesta->chiave, richiesta->nome,
                                             consenti ? DecisioneControllo::consentito : DecisioneControllo::bloccato);
            ricaricaDecisioni();
        }
        if (richiesta->decidi) richiesta->decidi(consenti);
        return;
    }
    // No request: the panel showed this computer's own code.
    if (!consenti) motore_.stacca(L10n::text("pcl.abbinamento.annullato"));
}

void PCControlWindowController::annulla() {
    chiudiAbbinamento();
    motore_.stacca(L10n::text("pcl.abbinamento.annullato"));
}

void PCControlWindowController::avviaConto(Clock::TimePoint inizio) {
    orologioConto_.reset();
    scadenza_ = inizio + std::chrono::seconds(Saluto::secondiPerDecidere);
    mostraScadenza();
    orologioConto_ = std::make_unique<DispatchTimer>(*a_.principale, 1s, [this] { mostraScadenza(); });
}

void PCControlWindowController::mostraScadenza() {
    const std::chrono::duration<double> resta = *scadenza_ - a_.principale->clock().now();
    pairPanel_->showExpiry(static_cast<int>(std::ceil(resta.count())));
}

void PCControlWindowController::fermaConto() {
    orologioConto_.reset();
    scadenza_.reset();
    pairPanel_->showExpiry(std::nullopt);
}

void PCControlWindowController::ricaricaDecisioni() {
    decisions_.clear();
    for (const AutorizzazioniControllo::Voce& voce : AutorizzazioniControllo::elenco()) {
        PCDecision decisione;
        decisione.id = voce.id;
        decisione.macName = Testo::perMostrare(voce.nome);
        decisione.transport = voce.impronta;
        if (voce.quando)
            decisione.date = QDateTime::fromSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::seconds>(voce.quando->time_since_epoch()).count());
        decisione.kind = voce.decisione == DecisioneControllo::consentito ? PCDecision::Kind::allowedAlways
                                                                           : PCDecision::Kind::denied;
        decisions_.push_back(std::move(decisione));
    }
    decidedBand_->update(decisions_);
}

void PCControlWindowController::gestisciDecisioni() {
    if (foglioPermessi_) return;
    auto* foglio = new PCPermissionsSheetController(decisions_, {}, {}, {}, this);
    foglio->setAttribute(Qt::WA_DeleteOnClose);
    foglio->onChange = [this](const std::vector<PCDecision>& elenco) {
        decisions_ = elenco;
        decidedBand_->update(decisions_);
    };
    foglio->onRemove = [this](const std::string& id) {
        AutorizzazioniControllo::dimentica(id);
        ricaricaDecisioni();
    };
    foglio->onForgetAll = [this] {
        AutorizzazioniControllo::dimenticaTutte();
        ricaricaDecisioni();
    };
    connect(foglio, &QDialog::finished, this, [this] {
        foglioPermessi_.clear();
        ricaricaDecisioni();
    });
    foglioPermessi_ = foglio;
    foglio->open();
}

void PCControlWindowController::mostraAvviso(bool mostra) {
    if (warningRow_->isHidden() != mostra) return;
    const int crescita = (PCMetrics::warningRowHeight + PCMetrics::warningRowGap) * (mostra ? 1 : -1);
    const QSize prima = size();
    warningRow_->parentWidget()->setVisible(mostra);
    warningRow_->setVisible(mostra);
    spazioDopoStato_->changeSize(0, mostra ? PCMetrics::warningRowGap : PCMetrics::sectionSpacing,
                                 QSizePolicy::Minimum, QSizePolicy::Fixed);
    root_->invalidate();
    // The window's top edge stays where the window manager put it.
    resize(prima.width(), prima.height() + crescita);
}

void PCControlWindowController::cresci(double delta) {
    const int passo = static_cast<int>(std::lround(delta));
    if (passo != 0) resize(width(), height() + passo);
}

void PCControlWindowController::aiuto() {
    auto* avviso = new QMessageBox(QMessageBox::Information, testoPC("pc.help.title"), testoPC("pc.help.title"),
                                   QMessageBox::NoButton, this);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setInformativeText(testoPC("pc.help.body"));
    avviso->addButton(testoPC("pc.help.ok"), QMessageBox::AcceptRole);
    avviso->setAttribute(Qt::WA_DeleteOnClose);
    avviso->open();
}

void PCControlWindowController::tick() {
    if (!isVisible()) return;
    const StatoPonte stato = motore_.stato();
    if (stato.eCollegato() && !stato.comando) mostraStatoPonte(stato);
    mostraAvviso(!a_.permesso->concesso());
}

} // namespace orvanto
