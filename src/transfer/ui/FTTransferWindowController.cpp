#include "transfer/ui/FTTransferWindowController.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/Protocollo.hpp"
#include "transfer/TestoFT.hpp"
#include "transfer/ui/ControlliRiquadro.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTDropBoxView.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTLabel.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/FTProgressStrip.hpp"
#include "transfer/ui/FTReceivedLogView.hpp"
#include "transfer/ui/FTStatusRowView.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

namespace orvanto {
namespace {

using Caso = FTStatusRowView::State::Caso;

QPointer<FTTransferWindowController>& istanza() {
    static QPointer<FTTransferWindowController> finestra;
    return finestra;
}

FTTransferWindowController::Ambiente& ambienteCondiviso() {
    static FTTransferWindowController::Ambiente ambiente;
    return ambiente;
}

QComboBox* tendina(const char* chiaveNome) {
    auto* popup = new QComboBox;
    popup->setFont(Caratteri::sistema(11.5));
    popup->setAccessibleName(testoVisteFT(chiaveNome));
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return popup;
}

QWidget* separatore() {
    auto* linea = new QFrame;
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Plain);
    Tinta::testo(linea, FTColor::separator);
    return linea;
}

PCLabel* intestazione(const char* chiave) {
    return makeFTLabel(testoVisteFT(chiave).toUpper(), FTFont::sectionHeader(), FTColor::secondaryText);
}

QIcon icona(const QWidget& dove, const char* simbolo, double misura) {
    const QPixmap disegno = Tinta::immagine(Simbolo{simbolo, misura, QFont::Normal, FTColor::secondaryText, {}},
                                            Tinta::ereditata(&dove), dove.devicePixelRatioF());
    return disegno.isNull() ? QIcon() : QIcon(disegno);
}

std::filesystem::path normale(const std::filesystem::path& cartella) {
    auto p = cartella.lexically_normal();
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

bool stessa(const std::filesystem::path& a, const std::filesystem::path& b) {
    return normale(a) == normale(b);
}

QString ultimoNome(const std::filesystem::path& cartella) {
    return daFuori(normale(cartella).filename().string());
}

std::optional<std::filesystem::path> sceltaVera(QWidget* finestra, const QString& invito) {
    const QString scelta = QFileDialog::getExistingDirectory(finestra, invito, QString(), QFileDialog::ShowDirsOnly);
    if (scelta.isEmpty()) return std::nullopt;
    return std::filesystem::path(scelta.toStdString());
}

// The rows of the sheet for pinned receivers: their ids, apart from the
// decisions' (a key may be both), begin with this.
constexpr std::string_view prefissoDestinatario = "destinatario:";

QDateTime dataDi(std::chrono::system_clock::time_point quando) {
    return QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(quando.time_since_epoch()).count());
}

// A key's first 8 digits, shown; the decisions and pins are kept by the whole key.
std::string cifreBrevi(const std::string& chiave) {
    std::string cifre;
    for (char c : chiave)
        if (c != '-') cifre.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    cifre.resize(std::min<std::size_t>(cifre.size(), 8));
    return cifre;
}

// The short detail of a remembered peer: its kind of device and its key's first digits.
std::string etichettaChiave(const std::string& id) {
    const std::string cifre = cifreBrevi(id);
    const auto dispositivo = Autorizzazioni::dispositivo(id);
    if (dispositivo == "iphone") return "iPhone · " + cifre;
    if (dispositivo == "ipad") return "iPad · " + cifre;
    return cifre;
}

} // namespace

// The engine's display: the engine holds it weakly, and it reaches the
// window only while the window lives.
class FTTransferWindowController::Schermo final : public SchermoTrasferimento {
  public:
    explicit Schermo(FTTransferWindowController* finestra) : finestra_(finestra) {}

    void mostraStato(const FTStatusRowView::State& stato) override {
        if (finestra_) finestra_->mostraStato(stato);
    }
    void mostraRegistro(const std::vector<FTReceivedLogView::Entry>& voci, int riuscitiOggi) override {
        if (finestra_) finestra_->mostraRegistro(voci, riuscitiOggi);
    }
    void mostraAvanzamento(std::optional<double> frazione, const std::string& fatti, const std::string& totale,
                           int inCoda) override {
        if (finestra_) finestra_->mostraAvanzamento(frazione, fatti, totale, inCoda);
    }
    void mostraDispositivi(const std::vector<MacTrovato>& dispositivi, const std::optional<std::string>& scelto,
                           bool sceltaPossibile) override {
        if (finestra_) finestra_->mostraDispositivi(dispositivi, scelto, sceltaPossibile);
    }

  private:
    QPointer<FTTransferWindowController> finestra_;
};

// --- entry points ---

void FTTransferWindowController::usaAmbiente(Ambiente ambiente) {
    ambienteCondiviso() = std::move(ambiente);
}

FTTransferWindowController* FTTransferWindowController::condiviso() {
    return istanza();
}

FTTransferWindowController* FTTransferWindowController::creato() {
    if (!istanza() && QApplication::instance()) istanza() = new FTTransferWindowController(ambienteCondiviso());
    return istanza();
}

void FTTransferWindowController::mostra() {
    if (auto* finestra = creato()) mostraDavanti(*finestra);
}

void FTTransferWindowController::mostraInArrivo(const std::string& nome, const std::string& codice, int secondi,
                                                ConsensiFile::Risposta decidi) {
    QPointer<FTTransferWindowController> finestra = creato();
    if (!finestra) return;
    // The engine asks one question at a time; one replaced all the same is
    // answered, so that no session waits on it.
    if (auto sostituita = std::exchange(finestra->inArrivo_, std::nullopt))
        if (sostituita->decidi) sostituita->decidi(DecisioneFile::senzaRisposta);
    if (!finestra) return;
    finestra->inArrivo_ =
        InArrivo{nome, codice, finestra->a_.orologio->now() + std::chrono::seconds(secondi), std::move(decidi)};
    finestra->aggiornaCifre();
    mostraDavanti(*finestra);
    // A stray key must not let a peer in: the focus starts on the answer that keeps the door shut.
    AnelloFuoco::daiFuoco(*finestra->pannelloCifre_->denyButton());
}

void FTTransferWindowController::chiudiInArrivo() {
    if (auto* finestra = condiviso()) {
        finestra->inArrivo_.reset();
        finestra->aggiornaCifre();
    }
}

void FTTransferWindowController::mostraInUscita(const std::string& nome, const std::string& codice) {
    auto* finestra = creato();
    if (!finestra) return;
    finestra->inUscita_ =
        InUscita{nome, codice, finestra->a_.orologio->now() + std::chrono::seconds(Protocollo::secondiPerDecidere)};
    finestra->aggiornaCifre();
    mostraDavanti(*finestra);
}

void FTTransferWindowController::chiudiInUscita() {
    if (auto* finestra = condiviso()) {
        finestra->inUscita_.reset();
        finestra->aggiornaCifre();
    }
}

PortaFinestraFT FTTransferWindowController::porta() {
    return {&FTTransferWindowController::mostraInArrivo, &FTTransferWindowController::chiudiInArrivo,
            &FTTransferWindowController::mostraInUscita, &FTTransferWindowController::chiudiInUscita};
}

std::vector<std::string> FTTransferWindowController::riempiTendina(QComboBox& popup,
                                                                   const std::vector<MacTrovato>& dispositivi,
                                                                   const std::optional<std::string>& scelto,
                                                                   bool sceltaPossibile) {
    const QSignalBlocker zitto(popup);
    popup.clear();
    if (dispositivi.empty()) {
        popup.addItem(testoVisteFT("ft.target.none"));
        popup.setEnabled(false);
        return {std::string()};
    }
    std::vector<std::string> servizi;
    if (!scelto) {
        servizi.emplace_back();
        popup.addItem(testoVisteFT("ft.target.pick"));
    }
    for (const MacTrovato& mac : dispositivi) {
        const auto omonimi = std::ranges::count_if(dispositivi, [&](const MacTrovato& m) { return m.nome == mac.nome; });
        const std::string& nome = omonimi > 1 ? mac.servizio : mac.nome;
        const QString titolo = testoVisteFT("ft.target.entry", {Testo::perMostrare(nome), mac.tipo().nomeDaMostrare()});
        if (mac.dispositivo == "iphone" || mac.dispositivo == "ipad")
            popup.addItem(icona(popup, mac.dispositivo.c_str(), 13), titolo);
        else
            popup.addItem(titolo);
        servizi.push_back(mac.servizio);
    }
    int indice = 0;
    if (scelto)
        if (const auto trovato = std::ranges::find(servizi, *scelto); trovato != servizi.end())
            indice = static_cast<int>(trovato - servizi.begin());
    popup.setCurrentIndex(indice);
    popup.setEnabled(sceltaPossibile);
    return servizi;
}

// --- creation ---

FTTransferWindowController::FTTransferWindowController(const Ambiente& ambiente) : a_(ambiente) {
    if (!a_.motore) a_.motore = MotoreTrasferimento::condiviso().shared_from_this();
    if (!a_.orologio) a_.orologio = &Clock::steady();
    if (!a_.principale) a_.principale = &MainQueue::shared();
    if (!a_.scegliCartella) a_.scegliCartella = &sceltaVera;
    motore_ = a_.motore;
    schermo_ = std::make_shared<Schermo>(this);

    costruisci();
    aggiornaStato(FTStatusRowView::State::semplice(Caso::off));
    motore_->impostaSchermo(schermo_);

    {
        const QSignalBlocker zitto(autoStart_);
        autoStart_->setChecked(Preferenze::automatico());
    }
    connect(autoStart_, &QCheckBox::toggled, this, [this] { cambiaAutomatico(); });

    footerRow1_->suCambio = [this] { cambiaRiquadro(); };

    aggiornaDestinazione();
    connect(destination_, &QComboBox::activated, this, [this] { cambiaCartella(); });

    decidedBand_->testoVuoto = testoFT("ft.decided.empty");
    decidedBand_->onManage = [finestra = QPointer(this)] {
        if (finestra) finestra->apriFoglioPermessi();
    };
    osservatorePermessi_ = NotificationCenter::defaultCenter().addObserver(
        std::string(Autorizzazioni::notificaCambiate), *a_.principale, [finestra = QPointer(this)] {
            if (finestra) finestra->aggiornaDecisioni();
        });
    aggiornaDecisioni();
    salvaRiquadro();
    osservatoreImpostazioni_ = NotificationCenter::defaultCenter().addObserver(
        std::string(AzioniAssistenti::impostazioniCambiateDaUnAssistente), *a_.principale,
        [finestra = QPointer(this)](const void* mittente) {
            if (finestra) finestra->aggiornaRiquadro(mittente);
        });
}

FTTransferWindowController::~FTTransferWindowController() = default;

QWidget* FTTransferWindowController::footerRow1() const { return footerRow1_; }

PCPermissionsSheetController* FTTransferWindowController::foglioPermessi() const {
    return foglioPermessi_;
}

bool FTTransferWindowController::conteggioAttivo() const {
    return orologioCifre_ != nullptr;
}

void FTTransferWindowController::costruisci() {
    setWindowTitle(testoVisteFT("ft.window.title"));
    setAccessibleName(testoVisteFT("ft.window.title"));
    setMinimumSize(FTMetrics::minWindowSize);
    resize(FTMetrics::windowSize);
    if (QScreen* schermo = screen()) move(schermo->availableGeometry().center() - rect().center());

    statusRow_ = new FTStatusRowView::Vista;
    pannelloCifre_ = new PCPairPanelView;
    pannelloCifre_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    decidedBand_ = new PCDecidedBandView;

    radice_ = new QVBoxLayout(this);
    radice_->setContentsMargins(FTMetrics::padding, FTMetrics::topInset, FTMetrics::padding, FTMetrics::bottomInset);
    radice_->setSpacing(0);
    const auto aggiungi = [this](QWidget* vista, int spazio, int allunga = 0) {
        radice_->addWidget(vista, allunga);
        auto* dopo = new QSpacerItem(0, spazio, QSizePolicy::Minimum, QSizePolicy::Fixed);
        radice_->addItem(dopo);
        spazi_.push_back({vista, dopo, spazio});
    };
    aggiungi(costruisciTestata(), FTMetrics::headerSpacing);
    aggiungi(statusRow_, 8);
    aggiungi(pannelloCifre_, PCMetrics::innerSpacing);
    aggiungi(decidedBand_, FTMetrics::bandSpacing);
    rigaDestinatario_ = costruisciDestinatario();
    aggiungi(rigaDestinatario_, FTMetrics::targetSpacing);
    radice_->setAlignment(rigaDestinatario_, Qt::AlignLeft);
    riquadri_ = costruisciColonne();
    aggiungi(riquadri_, FTMetrics::columnsSpacing, 1);
    radice_->addWidget(costruisciImpostazioni());
    pannelloCifre_->hide();
    distanzia();

    statusRow_->suCambio() = [finestra = QPointer(this)](double delta) {
        if (!finestra) return;
        // A drag reports fractions of a point: what whole pixels leave over
        // is kept for the next change.
        finestra->crescitaInSospeso_ += delta;
        const int passo = static_cast<int>(std::lround(finestra->crescitaInSospeso_));
        finestra->crescitaInSospeso_ -= passo;
        // Qt keeps a window's top-left corner on a resize: it grows downwards.
        if (passo != 0) finestra->resize(finestra->width(), finestra->height() + passo);
    };

    const auto decisione = [this](DecisioneFile d) {
        return [finestra = QPointer(this), d] {
            if (finestra) finestra->decidiInArrivo(d);
        };
    };
    pannelloCifre_->onDeny = decisione(DecisioneFile::rifiuta);
    pannelloCifre_->onAllowOnce = decisione(DecisioneFile::consentiUnaVolta);
    pannelloCifre_->onAllowAlways = decisione(DecisioneFile::consentiSempre);
    pannelloCifre_->onBlock = decisione(DecisioneFile::blocca);
    pannelloCifre_->onCancel = [finestra = QPointer(this)] {
        if (finestra) finestra->motore_->annullaInvio();
    };
}

QWidget* FTTransferWindowController::costruisciTestata() {
    const QString aiuto = testoVisteFT("rolepicker.button.help_tooltip");
    helpButton_ = new PulsanteSimbolo(Simbolo{"questionmark", 13, QFont::Normal, FTColor::secondaryText, aiuto}, aiuto);
    connect(helpButton_, &QPushButton::clicked, this, [this] { guidaCliccata(); });
    Disponibilita::segna(*helpButton_, GDWindowController::disponibile);

    auto* primaRiga = new QHBoxLayout;
    primaRiga->setSpacing(8);
    primaRiga->addWidget(makeFTLabel(testoVisteFT("ft.header.title"), FTFont::title(), FTColor::primaryText));
    primaRiga->addWidget(helpButton_);
    primaRiga->addStretch(1);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(3);
    testi->addLayout(primaRiga);
    PCLabel* sottotitolo = makeFTLabel(testoVisteFT("ft.header.subtitle"), FTFont::body(), FTColor::secondaryText);
    // A sentence: at a larger desktop font it takes a second line, not "…".
    sottotitolo->setWordWrap(true);
    sottotitolo->setIntero(true);
    testi->addWidget(sottotitolo);

    powerSwitch_ = new Interruttore;
    powerSwitch_->setAccessibleName(testoVisteFT("ft.power.a11y"));
    connect(powerSwitch_, &QAbstractButton::clicked, this, [this] { togglePower(); });
    lucchettoMonitor_ = Lockdown::lucchettoNascosto("monitor.lucchetto.titolo", "monitor.lucchetto.corpo");
    autoStart_ = new QCheckBox(testoVisteFT("ft.autostart"));
    autoStart_->setFont(FTFont::small());

    auto* interruttori = new QHBoxLayout;
    interruttori->setSpacing(8);
    interruttori->addStretch(1);
    interruttori->addWidget(lucchettoMonitor_);
    interruttori->addWidget(powerSwitch_);
    auto* comandi = new QVBoxLayout;
    comandi->setSpacing(7);
    comandi->addLayout(interruttori);
    comandi->addWidget(autoStart_, 0, Qt::AlignRight);

    auto* testata = new QWidget;
    auto* riga = new QHBoxLayout(testata);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->addLayout(testi, 1);
    riga->addLayout(comandi);
    riga->setAlignment(comandi, Qt::AlignTop);
    return testata;
}

QWidget* FTTransferWindowController::costruisciDestinatario() {
    targetPopup_ = tendina("ft.target.label");
    targetPopup_->setMinimumWidth(220);
    connect(targetPopup_, &QComboBox::activated, this, [this] { sceltoMac(); });
    auto* riga = new QWidget;
    auto* fila = new QHBoxLayout(riga);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(9);
    fila->addWidget(makeFTLabel(testoVisteFT("ft.target.label"), FTFont::small(), FTColor::secondaryText));
    fila->addWidget(targetPopup_);
    return riga;
}

QWidget* FTTransferWindowController::costruisciColonne() {
    dropBox_ = new FTDropBoxView;
    dropBox_->onDrop = [finestra = QPointer(this)](const std::vector<std::filesystem::path>& percorsi) {
        if (!finestra) return;
        std::vector<MotoreTrasferimento::Elemento> elementi;
        for (const auto& p : percorsi)
            elementi.push_back({p, false});
        finestra->motore_->accoda(elementi);
    };
    log_ = new FTReceivedLogView::Vista;
    leftStrip_ = new FTProgressStrip;
    rightStrip_ = new FTProgressStrip;
    for (FTProgressStrip* striscia : {leftStrip_, rightStrip_})
        striscia->onStop = [finestra = QPointer(this)] {
            if (finestra) finestra->motore_->fermaTutto();
        };

    auto* sinistra = new QVBoxLayout;
    sinistra->setSpacing(7);
    sinistra->addWidget(intestazione("ft.drop.title"));
    sinistra->addWidget(dropBox_, 1);
    sinistra->addWidget(leftStrip_);

    logCount_ = makeFTLabel(testoVisteFT("ft.log.count", {0}), FTFont::small(), FTColor::tertiaryText);
    auto* titoloRegistro = new QHBoxLayout;
    titoloRegistro->setSpacing(6);
    titoloRegistro->addWidget(intestazione("ft.log.title"));
    titoloRegistro->addStretch(1);
    titoloRegistro->addWidget(logCount_);
    auto* destra = new QVBoxLayout;
    destra->setSpacing(7);
    destra->addLayout(titoloRegistro);
    destra->addWidget(log_, 1);
    destra->addWidget(rightStrip_);

    auto* colonne = new QWidget;
    auto* fila = new QHBoxLayout(colonne);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(FTMetrics::columnGap);
    // The log column takes 1.15 times the drop column's width.
    fila->addLayout(sinistra, 100);
    fila->addLayout(destra, static_cast<int>(std::lround(100 * FTMetrics::logColumnRatio)));
    return colonne;
}

QWidget* FTTransferWindowController::costruisciImpostazioni() {
    footerRow1_ = new ControlliRiquadro(FTFont::small(), 9);
    cornerEnable_ = footerRow1_->acceso();
    cornerMode_ = footerRow1_->modo();
    cornerPos_ = footerRow1_->angolo();
    cornerSize_ = footerRow1_->misura();
    infoRiquadro_ = new PulsanteInfo("ft.corner.info.title", "ft.corner.info.body", "macwindow");

    auto* rigaRiquadro = new QHBoxLayout;
    rigaRiquadro->setSpacing(8);
    rigaRiquadro->addWidget(footerRow1_);
    rigaRiquadro->addStretch(1);
    rigaRiquadro->addWidget(infoRiquadro_);

    destination_ = tendina("ft.destination.label");
    reveal_ = new QPushButton(testoVisteFT("ft.destination.reveal"));
    reveal_->setFont(FTFont::small());
    reveal_->setAutoDefault(false);
    connect(reveal_, &QPushButton::clicked, this, [this] { revealInFinder(); });
    auto* rigaCartella = new QHBoxLayout;
    rigaCartella->setSpacing(9);
    rigaCartella->addWidget(makeFTLabel(testoVisteFT("ft.destination.label"), FTFont::small(), FTColor::secondaryText));
    rigaCartella->addWidget(destination_);
    rigaCartella->addStretch(1);
    rigaCartella->addWidget(reveal_);

    auto* blocco = new QWidget;
    auto* pila = new QVBoxLayout(blocco);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(10);
    pila->addWidget(separatore());
    pila->addLayout(rigaRiquadro);
    pila->addLayout(rigaCartella);
    pila->addWidget(separatore());
    return blocco;
}

void FTTransferWindowController::distanzia() {
    const bool cifre = !pannelloCifre_->isHidden();
    for (const Spazio& s : spazi_) {
        const int altezza = s.vista == statusRow_ && cifre ? PCMetrics::sectionSpacing : s.altezza;
        s.spazio->changeSize(0, s.vista->isHidden() ? 0 : altezza, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    radice_->invalidate();
}

// --- what the engine shows ---

void FTTransferWindowController::mostraStato(const FTStatusRowView::State& stato) {
    {
        const QSignalBlocker zitto(powerSwitch_);
        powerSwitch_->setChecked(motore_->acceso() || motore_->intentoAcceso());
    }
    const bool sospeso = motore_->sospeso();
    powerSwitch_->setEnabled(!sospeso);
    lucchettoMonitor_->setVisible(sospeso);
    aggiornaStato(stato);
}

void FTTransferWindowController::aggiornaStato(const FTStatusRowView::State& stato) {
    FTStatusRowView::State s = stato;
    if (s.caso == Caso::noCable && !motore_->intentoAcceso()) s = FTStatusRowView::State::semplice(Caso::off);
    statusRow_->mostra(s);
    segnalaRichiesta();
    if (s.caso == Caso::connected)
        dropBox_->setState(FTDropBoxView::Ready{s.soggetto});
    else
        dropBox_->setState(FTDropBoxView::Disabled{});
    rigaAttiva_ = s.caso != Caso::off && s.caso != Caso::sospeso;
    footerRow1_->regola(rigaAttiva_);
    leftStrip_->mostra(FTProgressStrip::IdleLeft{});
    rightStrip_->mostra(FTProgressStrip::IdleRight{});
}

void FTTransferWindowController::mostraRegistro(const std::vector<FTReceivedLogView::Entry>& voci, int riuscitiOggi) {
    log_->mostra(voci);
    logCount_->setText(testoVisteFT("ft.log.count", {riuscitiOggi}));
}

void FTTransferWindowController::mostraAvanzamento(std::optional<double> frazione, const std::string& fatti,
                                                   const std::string& totale, int inCoda) {
    if (!frazione) {
        leftStrip_->mostra(FTProgressStrip::IdleLeft{});
        rightStrip_->mostra(FTProgressStrip::IdleRight{});
        return;
    }
    leftStrip_->mostra(FTProgressStrip::Sending{*frazione});
    rightStrip_->mostra(FTProgressStrip::Detail{fatti, totale, inCoda});
}

void FTTransferWindowController::mostraDispositivi(const std::vector<MacTrovato>& dispositivi,
                                                   const std::optional<std::string>& scelto, bool sceltaPossibile) {
    serviziInTendina_ = riempiTendina(*targetPopup_, dispositivi, scelto, sceltaPossibile);
}

// --- actions ---

void FTTransferWindowController::togglePower() {
    if (powerSwitch_->isChecked())
        motore_->accendi();
    else
        motore_->spegni();
}

void FTTransferWindowController::guidaCliccata() {
    if (apriGuida) apriGuida();
}

void FTTransferWindowController::sceltoMac() {
    const int indice = targetPopup_->currentIndex();
    if (indice < 0 || indice >= static_cast<int>(serviziInTendina_.size())) return;
    const std::string& servizio = serviziInTendina_[static_cast<std::size_t>(indice)];
    if (!servizio.empty()) motore_->scegli(servizio);
}

void FTTransferWindowController::cambiaAutomatico() {
    Preferenze::impostaAutomatico(autoStart_->isChecked());
    motore_->avviaVedetta();
}

void FTTransferWindowController::cambiaRiquadro() {
    salvaRiquadro();
}

void FTTransferWindowController::salvaRiquadro() {
    footerRow1_->salva();
    footerRow1_->regola(rigaAttiva_);
    motore_->applicaRiquadro();
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente,
                                             static_cast<const void*>(this));
}

void FTTransferWindowController::aggiornaRiquadro(const void* mittente) {
    if (mittente == static_cast<const void*>(this)) return;
    footerRow1_->carica();
    footerRow1_->regola(rigaAttiva_);
    aggiornaDestinazione();
}

void FTTransferWindowController::aggiornaDestinazione() {
    const std::filesystem::path predefinita = motore_->cartellaPredefinita();
    const std::filesystem::path scrivania = motore_->cartellaScrivania();
    const std::optional<std::filesystem::path> personale = motore_->cartellaPersonale();
    const std::filesystem::path arrivo = motore_->cartellaArrivo();

    const QSignalBlocker zitto(destination_);
    destination_->clear();
    cartelleInTendina_.clear();
    const QIcon cartella = icona(*destination_, "folder", 16);
    const auto voce = [&](const QString& titolo, std::optional<std::filesystem::path> percorso) {
        destination_->addItem(cartella, titolo);
        cartelleInTendina_.push_back(std::move(percorso));
    };
    voce(QString::fromUtf8(MotoreTrasferimento::nomeCartellaPredefinita.data(),
                           static_cast<qsizetype>(MotoreTrasferimento::nomeCartellaPredefinita.size())),
         predefinita);
    voce(testoVisteFT("ft.destination.desktop"), scrivania);
    if (personale) voce(ultimoNome(*personale), *personale);
    int scelta = 0;
    if (stessa(arrivo, predefinita))
        scelta = 0;
    else if (stessa(arrivo, scrivania))
        scelta = 1;
    else if (personale && stessa(arrivo, *personale))
        scelta = 2;
    else if (!arrivo.empty()) {
        // The folder in force is none of the above (an assistant chose it):
        // named as it is, so the pop-up never names a folder where files do not arrive.
        scelta = destination_->count();
        voce(ultimoNome(arrivo), arrivo);
    }
    voce(testoVisteFT("ft.destination.choose"), std::nullopt);
    destination_->setCurrentIndex(scelta);
}

void FTTransferWindowController::cambiaCartella() {
    const int indice = destination_->currentIndex();
    const int ultimo = static_cast<int>(cartelleInTendina_.size()) - 1;
    if (indice == ultimo) {
        const QPointer<FTTransferWindowController> finestra(this);
        const std::uint64_t generazione = generazione_;
        const auto scelta = a_.scegliCartella(this, testoVisteFT("ft.destination.choose"));
        // The chooser ran a loop of its own: the window may have closed meanwhile.
        if (!finestra || finestra->generazione_ != generazione) return;
        if (scelta) motore_->impostaCartellaArrivo(*scelta, true);
    } else if (indice >= 0 && indice < ultimo) {
        const auto& cartella = cartelleInTendina_[static_cast<std::size_t>(indice)];
        motore_->impostaCartellaArrivo(cartella.value_or(motore_->cartellaPredefinita()), false);
    }
    aggiornaDestinazione();
}

void FTTransferWindowController::revealInFinder() {
    motore_->apriCartellaArrivo();
}

void FTTransferWindowController::aggiornaDecisioni() {
    std::vector<PCDecision> elenco;
    const auto aggiungi = [&](const std::map<std::string, std::string>& voci, PCDecision::Kind tipo) {
        for (const auto& [id, nome] : voci) {
            PCDecision d;
            d.id = id;
            d.macName = Testo::perMostrare(nome);
            d.transport = etichettaChiave(id);
            d.date = dataDi(Autorizzazioni::quando(id));
            d.kind = tipo;
            elenco.push_back(std::move(d));
        }
    };
    aggiungi(Autorizzazioni::consentiti(), PCDecision::Kind::allowedAlways);
    aggiungi(Autorizzazioni::bloccati(), PCDecision::Kind::denied);
    std::ranges::stable_sort(elenco, [](const PCDecision& a, const PCDecision& b) { return *a.date > *b.date; });
    decisioniPermessi_ = std::move(elenco);
    decidedBand_->update(decisioniPermessi_);
}

void FTTransferWindowController::apriFoglioPermessi() {
    if (foglioPermessi_) {
        foglioPermessi_->raise();
        foglioPermessi_->activateWindow();
        return;
    }
    // Below the decisions, the receivers whose keys are pinned: one of them
    // reinstalled is mended by forgetting its pin alone.
    std::vector<PCDecision> righe = decisioniPermessi_;
    for (const DestinatariFile::Fissata& f : DestinatariFile::fissate())
        righe.push_back({std::string(prefissoDestinatario) + f.chiave, Testo::perMostrare(f.nome), cifreBrevi(f.chiave),
                         dataDi(f.quando), PCDecision::Kind::pinned});
    auto* foglio = new PCPermissionsSheetController(std::move(righe), testoFT("ft.decided.sheetSub"),
                                                    testoFT("ft.decided.footnote"), std::nullopt, this);
    // The engine forgets the receiver's pinned key with the decision.
    foglio->onRemove = [finestra = QPointer(this)](const std::string& id) {
        if (!finestra) return;
        if (id.starts_with(prefissoDestinatario))
            DestinatariFile::dimentica(std::string_view(id).substr(prefissoDestinatario.size()));
        else
            finestra->motore_->dimentica(id);
    };
    foglio->onForgetAll = [finestra = QPointer(this)] {
        if (finestra) finestra->motore_->dimenticaTutti();
    };
    foglio->setAttribute(Qt::WA_DeleteOnClose);
    foglio->setWindowModality(Qt::WindowModal);
    connect(foglio, &QDialog::finished, this, [this] {
        foglioPermessi_.clear();
        aggiornaDecisioni();
    });
    foglioPermessi_ = foglio;
    foglio->open();
}

// --- code panel ---

void FTTransferWindowController::aggiornaCifre() {
    // The height from before the panel, as the user left it: showing the
    // panel may already have made Qt grow the window to hold its content.
    const int altezzaOra = height();
    delete std::exchange(orologioCifre_, nullptr);
    if (inArrivo_) {
        pannelloCifre_->configure(inArrivo_->codice, PCPairPanelView::Answering{Testo::perMostrare(inArrivo_->nome)});
        avviaConteggio(inArrivo_->fine);
    } else if (inUscita_) {
        pannelloCifre_->configure(inUscita_->codice, PCPairPanelView::Waiting{Testo::perMostrare(inUscita_->nome)});
        avviaConteggio(inUscita_->fine);
    } else {
        pannelloCifre_->showExpiry(std::nullopt);
    }
    const bool visibile = inArrivo_ || inUscita_;
    const bool eraNascosto = pannelloCifre_->isHidden();
    // What goes is hidden before what comes shows: the window never grows
    // to hold both.
    if (visibile) {
        rigaDestinatario_->hide();
        riquadri_->hide();
        pannelloCifre_->show();
    } else {
        pannelloCifre_->hide();
        rigaDestinatario_->show();
        riquadri_->show();
    }
    distanzia();
    segnaDomanda(*this, visibile);
    if (visibile)
        segnalaRichiesta();
    else
        statusRow_->mostra(motore_->stato());
    if (eraNascosto == visibile) adattaFinestra(visibile, altezzaOra);
}

void FTTransferWindowController::decidiInArrivo(DecisioneFile decisione) {
    auto domanda = std::exchange(inArrivo_, std::nullopt);
    if (!domanda) return;
    aggiornaCifre();
    if (domanda->decidi) domanda->decidi(decisione);
}

void FTTransferWindowController::segnalaRichiesta() {
    if (inArrivo_)
        statusRow_->mostraRichiesta(inArrivo_->nome, true);
    else if (inUscita_)
        statusRow_->mostraRichiesta(inUscita_->nome, false);
}

void FTTransferWindowController::avviaConteggio(Clock::TimePoint fine) {
    mostraSecondi(fine);
    // A Qt timer ticks in every event loop, menus' and modal dialogs' too.
    orologioCifre_ = new QTimer(this);
    orologioCifre_->setInterval(std::chrono::seconds(1));
    connect(orologioCifre_, &QTimer::timeout, this, [this, fine] { mostraSecondi(fine); });
    orologioCifre_->start();
}

void FTTransferWindowController::mostraSecondi(Clock::TimePoint fine) {
    const std::chrono::duration<double> resta = fine - a_.orologio->now();
    pannelloCifre_->showExpiry(static_cast<int>(std::ceil(resta.count())));
}

int FTTransferWindowController::altezzaBarraTitolo() const {
    if (!isWindow() || !windowHandle()) return 0;
    return std::max(0, frameGeometry().height() - geometry().height());
}

void FTTransferWindowController::adattaFinestra(bool pannelloMostrato, int altezzaOra) {
    const QPoint angolo = frameGeometry().topLeft();
    QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
    int altezza = 0;
    if (pannelloMostrato && !altezzaPrimaDelleCifre_) altezzaPrimaDelleCifre_ = altezzaOra;
    // Inner layouts pass a new height to their parents only on a later turn
    // of the event loop: asked afresh, with the views just shown or hidden.
    for (QWidget* blocco : findChildren<QWidget*>())
        if (blocco->layout()) blocco->updateGeometry();
    radice_->activate();
    if (pannelloMostrato) {
        altezza = radice_->sizeHint().height();
        barraNota_ = altezzaBarraTitolo();
        if (schermo) altezza = std::min(altezza, schermo->availableGeometry().height() - barraNota_);
        setMinimumSize(FTMetrics::minWindowSize.width(), 200);
    } else {
        setMinimumSize(FTMetrics::minWindowSize);
        altezza = std::max(altezzaPrimaDelleCifre_.value_or(FTMetrics::windowSize.height()),
                           FTMetrics::minWindowSize.height());
        altezzaPrimaDelleCifre_.reset();
    }
    resize(width(), altezza);
    move(angolo);
    if (!schermo) return;
    const QRect area = schermo->availableGeometry();
    QRect cornice = frameGeometry();
    // Resting on the bottom of the free area, unless its top would leave it.
    if (cornice.bottom() > area.bottom()) {
        cornice.moveTop(std::max(area.top(), area.bottom() - cornice.height() + 1));
        move(cornice.topLeft());
    }
}

bool FTTransferWindowController::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    // Framed by the window manager only once mapped: the title bar then
    // takes its room from the screen's, and the panel is fitted again.
    const auto tipo = event->type();
    if ((tipo == QEvent::Show || tipo == QEvent::Move || tipo == QEvent::Resize) && isVisible() &&
        !pannelloCifre_->isHidden() && altezzaPrimaDelleCifre_ && altezzaBarraTitolo() != barraNota_)
        adattaFinestra(true, height());
    return fatto;
}

// --- closing ---

void FTTransferWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    chiudi();
}

void FTTransferWindowController::chiudi() {
    motore_->impostaSchermo(nullptr);
    delete std::exchange(orologioCifre_, nullptr);
    ++generazione_;
    if (auto domanda = std::exchange(inArrivo_, std::nullopt))
        if (domanda->decidi) domanda->decidi(DecisioneFile::senzaRisposta);
    if (istanza() == this) istanza() = nullptr;
    deleteLater();
}

} // namespace orvanto
