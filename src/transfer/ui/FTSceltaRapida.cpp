#include "transfer/ui/FTSceltaRapida.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/ui/PCLabel.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/ui/PannelliSchermoBlocchi.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"
#include "screen/ui/SCRigaScelta.hpp"
#include "screen/ui/SCTabellaScelta.hpp"
#include "transfer/ui/ControlliRiquadro.hpp"
#include "transfer/ui/FTCellaScelta.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace orvanto {
namespace {

// The list's row and the gap under it.
constexpr int altezzaRiga = 46 + 2;

std::unique_ptr<FTSceltaRapida>& aperta() {
    static std::unique_ptr<FTSceltaRapida> picker;
    return picker;
}

QPushButton* pulsante(const QString& titolo) {
    auto* p = new QPushButton(titolo);
    p->setAccessibleName(titolo);
    p->setAutoDefault(false);
    return p;
}

std::string minuscolo(std::string testo) {
    std::transform(testo.begin(), testo.end(), testo.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return testo;
}

// The kind of device, as the detail line names it: a peer that is no phone
// or tablet is a computer to the user.
std::string genere(const MacTrovato& mac) {
    if (mac.dispositivo == "iphone") return "iPhone";
    if (mac.dispositivo == "ipad") return "iPad";
    return "Computer";
}

// Shows itself and takes the keyboard alone: the application's other
// windows stay where they are.
void davanti(QWidget& pannello) {
    pannello.show();
    pannello.raise();
    if (QWindow* finestra = pannello.windowHandle()) finestra->requestActivate();
}

} // namespace

FonteSceltaFile& FTSceltaRapida::fonte() {
    // Made only when first needed: the default one starts the shared engine.
    static std::optional<FonteSceltaFile> data;
    if (!data) data = FonteSceltaFile::predefinita();
    return *data;
}

FTSceltaRapida* FTSceltaRapida::attuale() { return aperta().get(); }

std::string FTSceltaRapida::simbolo(const MacTrovato& mac) {
    if (mac.dispositivo == "ipad") return "ipad.landscape";
    if (mac.dispositivo == "iphone") return "iphone";
    // Peers announce their model's name ("iMac", "Mac mini", ...) in theirs.
    const std::string nome = minuscolo(mac.nome);
    const std::pair<const char*, const char*> modelli[] = {
        {"imac", "desktopcomputer"}, {"mac mini", "macmini"},  {"macmini", "macmini"},
        {"studio", "macstudio"},     {"mac pro", "macpro.gen3"},
    };
    for (const auto& [parola, nomeSimbolo] : modelli)
        if (nome.find(parola) != std::string::npos) return nomeSimbolo;
    return "laptopcomputer";
}

FTSceltaRapida::FTSceltaRapida()
    : chiaveOsservatore_("scelta-rapida-file-" +
                         std::to_string(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)))),
      pannello_(PannelliSchermo::pannello(larghezzaMinima, 360)), simbolo_(new QLabel), titolo_(new QLabel),
      stato_(new PCLabel({})), tabella_(new SCTabellaScelta), modello_(new QStandardItemModel(this)),
      contenitoreVuoto_(new QWidget), vuoto_(new QLabel), rotella_(new Rotella),
      accendi_(pulsante(testoVisteFT("sc.rapida.accendi"))), annulla_(pulsante(testoVisteFT("common.button.cancel"))),
      seleziona_(pulsante(testoVisteFT("ft.rapida.seleziona"))), impostazioni_(new QToolButton),
      controlliRiquadro_(new ControlliRiquadro(Caratteri::sistema(11.5), 8)),
      riquadroInfo_(new PulsanteInfo("ft.corner.info.title", "ft.corner.info.body", "macwindow")) {
    costruisci();
    fonte().osserva(chiaveOsservatore_, [debole = QPointer(this)] {
        if (debole) debole->aggiorna();
    });
    osservatoreRiquadro_ = NotificationCenter::defaultCenter().addObserver(
        std::string(AzioniAssistenti::impostazioniCambiateDaUnAssistente), MainQueue::shared(),
        [debole = QPointer(this)](const void* mittente) {
            if (debole && mittente != static_cast<const void*>(debole.data())) debole->aggiornaRiquadro();
        });
    aggiorna();
}

FTSceltaRapida::~FTSceltaRapida() {
    lascia();
    if (aperta().get() == this) (void)aperta().release();
    delete pannello_;
}

void FTSceltaRapida::costruisci() {
    const QString titolo = testoVisteFT("ft.rapida.titolo");
    // The panel takes the keyboard when it opens: it is the keyboard's way to a peer.
    pannello_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    pannello_->setWindowTitle(titolo);
    pannello_->setAccessibleName(titolo);
    pannello_->installEventFilter(this);

    simbolo_->setFixedWidth(26);
    simbolo_->setAlignment(Qt::AlignCenter);
    tingiIntestazione();
    titolo_->setText(titolo);
    titolo_->setFont(Caratteri::sistema(15, QFont::DemiBold));
    stato_->setTextFormat(Qt::PlainText);
    stato_->setFont(Caratteri::sistema(11.5));
    stato_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stato_->setWordWrap(true);
    stato_->setIntero(true);
    Tinta::testo(stato_, Colori::etichettaSecondaria);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(titolo_);
    testi->addWidget(stato_);
    auto* intestazione = new QHBoxLayout;
    intestazione->setContentsMargins(18, 18, 18, 0);
    intestazione->setSpacing(10);
    intestazione->addWidget(simbolo_, 0, Qt::AlignVCenter);
    intestazione->addLayout(testi, 1);

    tabella_->setModel(modello_);
    tabella_->setItemDelegate(new SCRigaScelta(tabella_));
    tabella_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tabella_->verticalHeader()->setDefaultSectionSize(altezzaRiga);
    tabella_->setAccessibleName(titolo);
    // Clear, over the panel's own background.
    QPalette chiara = tabella_->palette();
    chiara.setColor(QPalette::Base, Qt::transparent);
    tabella_->setPalette(chiara);
    tabella_->viewport()->setAutoFillBackground(false);
    QPointer<FTSceltaRapida> debole(this);
    tabella_->suInvio = [debole] {
        if (debole) debole->premutoSeleziona();
    };
    tabella_->suEsc = [debole] {
        if (debole) debole->chiudi();
    };
    connect(tabella_, &QAbstractItemView::doubleClicked, this, [this] { premutoSeleziona(); });
    connect(tabella_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { aggiornaSeleziona(); });

    vuoto_->setTextFormat(Qt::PlainText);
    vuoto_->setFont(Caratteri::sistema(12));
    vuoto_->setWordWrap(true);
    vuoto_->setAlignment(Qt::AlignCenter);
    Tinta::testo(vuoto_, Colori::etichettaSecondaria);
    connect(accendi_, &QPushButton::clicked, this, [this] { premutoAccendi(); });
    auto* pilaVuoto = new QVBoxLayout(contenitoreVuoto_);
    pilaVuoto->setContentsMargins(30, 0, 30, 0);
    pilaVuoto->setSpacing(10);
    pilaVuoto->addStretch(1);
    pilaVuoto->addWidget(rotella_, 0, Qt::AlignHCenter);
    pilaVuoto->addWidget(vuoto_);
    pilaVuoto->addWidget(accendi_, 0, Qt::AlignHCenter);
    pilaVuoto->addStretch(1);

    auto* contenitore = new QWidget;
    contenitore->setFixedHeight(200);
    auto* strati = new QStackedLayout(contenitore);
    strati->setStackingMode(QStackedLayout::StackAll);
    strati->addWidget(tabella_);
    strati->addWidget(contenitoreVuoto_);

    auto* separatore = new QFrame;
    separatore->setFrameShape(QFrame::HLine);
    separatore->setFrameShadow(QFrame::Plain);
    Tinta::testo(separatore, Colori::separatore);
    auto* rigaSeparatore = new QHBoxLayout;
    rigaSeparatore->setContentsMargins(18, 0, 18, 0);
    rigaSeparatore->addWidget(separatore);

    controlliRiquadro_->suCambio = [this] { cambiaRiquadro(); };
    auto* rigaRiquadro = new QHBoxLayout;
    rigaRiquadro->setContentsMargins(18, 0, 18, 0);
    rigaRiquadro->setSpacing(6);
    rigaRiquadro->addWidget(controlliRiquadro_, 0, Qt::AlignVCenter);
    rigaRiquadro->addWidget(riquadroInfo_, 0, Qt::AlignVCenter);
    rigaRiquadro->addStretch(1);

    const QString impostazioni = testoVisteFT("rolepicker.transfer.settings");
    impostazioni_->setAutoRaise(true);
    impostazioni_->setToolTip(impostazioni);
    Tinta::simbolo(impostazioni_, Simbolo{"gearshape", 14, QFont::Normal, Colori::etichettaSecondaria, impostazioni});
    impostazioni_->setAccessibleName(impostazioni);
    connect(impostazioni_, &QToolButton::clicked, this, [this] { premutoImpostazioni(); });
    connect(annulla_, &QPushButton::clicked, this, [this] { chiudi(); });
    seleziona_->setMinimumWidth(92);
    connect(seleziona_, &QPushButton::clicked, this, [this] { premutoSeleziona(); });
    // The buttons' keys, from anywhere in the panel; the list takes them first.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), pannello_);
    connect(esc, &QShortcut::activated, this, [this] { chiudi(); });
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* invio = new QShortcut(QKeySequence(tasto), pannello_);
        connect(invio, &QShortcut::activated, this, [this] { premutoSeleziona(); });
    }
    auto* pulsanti = new QHBoxLayout;
    pulsanti->setContentsMargins(16, 0, 16, 16);
    pulsanti->setSpacing(8);
    pulsanti->addWidget(impostazioni_);
    pulsanti->addStretch(1);
    pulsanti->addWidget(annulla_);
    pulsanti->addWidget(seleziona_);

    auto* pila = new QVBoxLayout(pannello_);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    pila->addLayout(intestazione);
    pila->addSpacing(12);
    auto* margini = new QHBoxLayout;
    margini->setContentsMargins(8, 0, 8, 0);
    margini->addWidget(contenitore);
    pila->addLayout(margini);
    pila->addSpacing(8);
    pila->addLayout(rigaSeparatore);
    pila->addSpacing(10);
    pila->addLayout(rigaRiquadro);
    pila->addSpacing(14);
    pila->addLayout(pulsanti);
    aggiornaRiquadro();
}

void FTSceltaRapida::tingiIntestazione() {
    simbolo_->setPixmap(SCCellaScelta::simboloTinto("square.and.arrow.down", coloreIconaSchermo(pannello_->palette()),
                                                    *pannello_));
}

bool FTSceltaRapida::eventFilter(QObject* osservato, QEvent* evento) {
    if (osservato == pannello_) {
        if (evento->type() == QEvent::Close) {
            chiudi();
            return true;
        }
        if (evento->type() == QEvent::PaletteChange) tingiIntestazione();
    }
    return QObject::eventFilter(osservato, evento);
}

void FTSceltaRapida::mostra() {
    if (FTSceltaRapida* picker = attuale()) {
        davanti(*picker->pannello_);
        return;
    }
    aperta().reset(new FTSceltaRapida);
    FTSceltaRapida& picker = *aperta();
    QWidget& pannello = *picker.pannello_;
    const QSize misura = pannello.sizeHint();
    pannello.resize(std::max(misura.width(), larghezzaMinima), misura.height());
    QScreen* schermo = QGuiApplication::screenAt(QCursor::pos());
    if (!schermo) schermo = QGuiApplication::primaryScreen();
    if (schermo) {
        // Centred across, its middle 38 % of the way down the usable area.
        const QRect v = schermo->availableGeometry();
        pannello.move(v.x() + v.width() / 2 - pannello.width() / 2,
                      v.y() + static_cast<int>(v.height() * 0.38) - pannello.height() / 2);
    }
    davanti(pannello);
    // Opened from a key, for the keyboard: its list shows it holds it.
    AnelloFuoco::daiFuoco(*picker.tabella_);
}

void FTSceltaRapida::lascia() {
    fonte().smetti(chiaveOsservatore_);
    osservatoreRiquadro_ = {};
}

void FTSceltaRapida::chiudi() {
    lascia();
    pannello_->hide();
    // This may run inside one of the panel's own handlers: it goes once they return.
    if (aperta().get() == this) aperta().release()->deleteLater();
}

std::optional<int> FTSceltaRapida::rigaScelta() const {
    const auto righe = tabella_->selectionModel()->selectedRows();
    if (righe.isEmpty()) return std::nullopt;
    const int riga = righe.front().row();
    if (riga < 0 || static_cast<std::size_t>(riga) >= trovati_.size()) return std::nullopt;
    return riga;
}

std::optional<MacTrovato> FTSceltaRapida::selezionato() const {
    const auto riga = rigaScelta();
    if (!riga) return std::nullopt;
    return trovati_[static_cast<std::size_t>(*riga)];
}

void FTSceltaRapida::selezionaRiga(int riga) {
    tabella_->selectionModel()->setCurrentIndex(modello_->index(riga, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FTSceltaRapida::selezionaAttuale() {
    int riga = 0;
    for (std::size_t i = 0; i < trovati_.size(); ++i)
        if (attuale_ && trovati_[i].servizio == *attuale_) riga = static_cast<int>(i);
    selezionaRiga(riga);
    tabella_->scrollTo(modello_->index(riga, 0));
}

void FTSceltaRapida::riempi() {
    modello_->clear();
    modello_->setColumnCount(1);
    for (const auto& mac : trovati_) {
        const bool omonimo = std::count_if(trovati_.begin(), trovati_.end(),
                                           [&](const MacTrovato& altro) { return altro.nome == mac.nome; }) > 1;
        auto* voce = new QStandardItem(daFuori(omonimo ? mac.servizio : mac.nome));
        // The bus reads the list's rows, not the cells drawn over them: the
        // current target's row says what its check mark shows.
        const bool attuale = attuale_ && *attuale_ == mac.servizio;
        voce->setData(attuale ? voce->text() + QStringLiteral(", ") + testoVisteFT("ft.rapida.attuale") : voce->text(),
                      Qt::AccessibleTextRole);
        voce->setEditable(false);
        modello_->appendRow(voce);
    }
    for (std::size_t i = 0; i < trovati_.size(); ++i) {
        const MacTrovato& mac = trovati_[i];
        std::string nomeSimbolo = simbolo(mac);
        if (SCCellaScelta::simboloTinto(nomeSimbolo, Qt::black, *tabella_).isNull()) nomeSimbolo = "display";
        const QString dettaglio = QString::fromStdString(genere(mac) + " · " + mac.tipo().nomeDaMostrare());
        const int riga = static_cast<int>(i);
        tabella_->setIndexWidget(modello_->index(riga, 0),
                                 new FTCellaScelta(nomeSimbolo, modello_->item(riga)->text(), dettaglio,
                                                   attuale_ && *attuale_ == mac.servizio));
    }
}

void FTSceltaRapida::aggiorna() {
    const FonteSceltaFile& f = fonte();
    const auto prima = selezionato();
    const bool acceso = f.acceso();
    const bool sospeso = f.sospeso();
    trovati_ = acceso && !sospeso ? f.dispositivi() : std::vector<MacTrovato>{};
    attuale_ = f.scelto();
    {
        // The refresh's own selection is not the user's.
        const QSignalBlocker silenzio(tabella_->selectionModel());
        riempi();
        const auto ancora = prima ? std::find_if(trovati_.begin(), trovati_.end(),
                                                 [&](const MacTrovato& m) { return m.servizio == prima->servizio; })
                                  : trovati_.end();
        if (ancora != trovati_.end()) {
            selezionaRiga(static_cast<int>(ancora - trovati_.begin()));
        } else if (!trovati_.empty()) {
            selezionaAttuale();
        }
    }
    tabella_->viewport()->update();

    const bool elenco = !trovati_.empty();
    tabella_->setVisible(elenco);
    contenitoreVuoto_->setVisible(!elenco);
    accendi_->hide();
    rotella_->ferma();
    Tinta::testo(stato_, Colori::etichettaSecondaria);
    bool scelta = false;
    if (sospeso) {
        stato_->setText(testoVisteFT("ft.status.paused.title"));
        vuoto_->setText(testoVisteFT("ft.status.paused.detail"));
    } else if (elenco && f.modificabile()) {
        const int quanti = static_cast<int>(trovati_.size());
        stato_->setText(testoVisteFT(quanti == 1 ? "ft.rapida.trovato" : "ft.rapida.trovati", {quanti}));
        scelta = rigaScelta().has_value();
    } else if (elenco) {
        stato_->setText(testoVisteFT("ft.rapida.invio"));
        Tinta::testo(stato_, Colori::arancione);
    } else if (acceso) {
        stato_->setText(testoVisteFT("ft.target.none"));
        vuoto_->setText(testoVisteFT("ft.status.waiting.subject"));
        rotella_->avvia();
    } else {
        stato_->setText(testoVisteFT("ft.status.off"));
        vuoto_->setText(testoVisteFT("ft.rapida.spento"));
        accendi_->show();
    }
    seleziona_->setEnabled(scelta);
    aggiornaRiquadro();
}

void FTSceltaRapida::aggiornaSeleziona() {
    seleziona_->setEnabled(rigaScelta().has_value() && fonte().modificabile());
}

void FTSceltaRapida::aggiornaRiquadro() {
    controlliRiquadro_->carica();
    const FonteSceltaFile& f = fonte();
    controlliRiquadro_->regola(f.acceso() && !f.sospeso());
}

void FTSceltaRapida::cambiaRiquadro() {
    controlliRiquadro_->salva();
    aggiornaRiquadro();
    fonte().applicaRiquadro();
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente,
                                             static_cast<const void*>(this));
}

void FTSceltaRapida::premutoSeleziona() {
    const auto mac = selezionato();
    if (!seleziona_->isEnabled() || !mac) return;
    fonte().scegli(mac->servizio);
    chiudi();
}

void FTSceltaRapida::premutoAccendi() { fonte().accendi(); }

void FTSceltaRapida::premutoImpostazioni() {
    chiudi();
    FTTransferWindowController::mostra();
}

} // namespace orvanto
