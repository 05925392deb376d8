#include "screen/ui/SCSceltaRapida.hpp"

#include "control/ui/PCLabel.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/AspettoDispositivo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/VistaSceltaRapida.hpp"
#include "screen/ui/ImpostazioniSchermo.hpp"
#include "screen/ui/PannelliSchermoBlocchi.hpp"
#include "screen/ui/SCCellaScelta.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"
#include "screen/ui/SCRigaScelta.hpp"
#include "screen/ui/SCTabellaScelta.hpp"

#include <QCursor>
#include <QEvent>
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

#include <cstdint>

namespace orvanto {
namespace {

constexpr int larghezzaScelta = 400;
// The list's row and the gap under it.
constexpr int altezzaRiga = 46 + 2;

QString testoScelta(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

std::unique_ptr<SCSceltaRapida>& aperta() {
    static std::unique_ptr<SCSceltaRapida> picker;
    return picker;
}

Colori::Ruolo ruolo(VistaSceltaRapida::Colore colore) {
    switch (colore) {
    case VistaSceltaRapida::Colore::arancione:
        return Colori::arancione;
    case VistaSceltaRapida::Colore::rosso:
        return Colori::rosso;
    case VistaSceltaRapida::Colore::secondario:
        break;
    }
    return Colori::etichettaSecondaria;
}

QPushButton* pulsante(const QString& titolo) {
    auto* p = new QPushButton(titolo);
    p->setAccessibleName(titolo);
    p->setAutoDefault(false);
    return p;
}

} // namespace

std::function<void(const DispositivoSchermo&)> SCSceltaRapida::suScelta = [](const DispositivoSchermo& dispositivo) {
    dipendenze().motore->estendi(dispositivo, true);
};

SCSceltaRapida::Dipendenze SCSceltaRapida::Dipendenze::vere() {
    Dipendenze d;
    d.motore = &MotoreSchermo::condiviso();
    d.deposito = &Defaults::standard();
    d.apriImpostazioni = ImpostazioniSchermo::apri;
    return d;
}

std::optional<SCSceltaRapida::Dipendenze>& SCSceltaRapida::scelte() {
    static std::optional<Dipendenze> date;
    return date;
}

SCSceltaRapida::Dipendenze& SCSceltaRapida::dipendenze() {
    // The application's own are made only when first needed: they start the engine.
    if (!scelte()) scelte() = Dipendenze::vere();
    return *scelte();
}

void SCSceltaRapida::usa(Dipendenze nuove) { scelte() = std::move(nuove); }

SCSceltaRapida* SCSceltaRapida::attuale() { return aperta().get(); }

SCSceltaRapida::SCSceltaRapida(Dipendenze dipendenze)
    : d_(std::move(dipendenze)),
      chiaveOsservatore_("scelta-rapida-" + std::to_string(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)))),
      pannello_(PannelliSchermo::pannello(larghezzaScelta, 320)), simbolo_(new QLabel), titolo_(new QLabel),
      stato_(new PCLabel({})), tabella_(new SCTabellaScelta), modello_(new QStandardItemModel(this)),
      contenitoreVuoto_(new QWidget), vuoto_(new QLabel), rotella_(new Rotella), accendi_(pulsante(testoScelta("sc.rapida.accendi"))),
      annulla_(pulsante(testoScelta("common.button.cancel"))), estendiPulsante_(pulsante(testoScelta("sc.riga.estendi"))),
      impostazioni_(new QToolButton) {
    costruisci();
    QPointer<SCSceltaRapida> debole(this);
    d_.motore->suCambiamento[chiaveOsservatore_] = [debole] {
        if (debole) debole->aggiorna();
    };
    aggiorna();
    selezionaUltimo();
}

SCSceltaRapida::~SCSceltaRapida() {
    d_.motore->suCambiamento.erase(chiaveOsservatore_);
    delete pannello_;
}

void SCSceltaRapida::costruisci() {
    // The panel takes the focus when it opens: it is the keyboard's way to a screen.
    pannello_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    pannello_->setWindowTitle(testoScelta("sc.rapida.titolo"));
    pannello_->setAccessibleName(testoScelta("sc.rapida.titolo"));
    pannello_->installEventFilter(this);

    simbolo_->setFixedWidth(26);
    simbolo_->setAlignment(Qt::AlignCenter);
    tingiIntestazione();
    titolo_->setText(testoScelta("sc.rapida.titolo"));
    titolo_->setFont(Caratteri::sistema(15, QFont::DemiBold));
    stato_->setTextFormat(Qt::PlainText);
    stato_->setFont(Caratteri::sistema(11.5));
    stato_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Takes a second line where the desktop's font needs it.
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
    tabella_->setAccessibleName(testoScelta("sc.rapida.titolo"));
    // Clear, over the panel's own background; a style sheet here would
    // override the palettes the cells colour themselves with.
    QPalette chiara = tabella_->palette();
    chiara.setColor(QPalette::Base, Qt::transparent);
    tabella_->setPalette(chiara);
    tabella_->viewport()->setAutoFillBackground(false);
    QPointer<SCSceltaRapida> debole(this);
    tabella_->suInvio = [debole] {
        if (debole) debole->estendiScelto();
    };
    tabella_->suEsc = [debole] {
        if (debole) debole->premutoAnnulla();
    };
    connect(tabella_, &QAbstractItemView::doubleClicked, this, [this] { estendiScelto(); });
    connect(tabella_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { aggiornaPulsante(); });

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

    impostazioni_->setAutoRaise(true);
    impostazioni_->setToolTip(testoScelta("sc.fascia.impostazioni"));
    Tinta::simbolo(impostazioni_, Simbolo{"gearshape", 14, QFont::Normal, Colori::etichettaSecondaria,
                                          testoScelta("sc.fascia.impostazioni")});
    impostazioni_->setAccessibleName(testoScelta("sc.fascia.impostazioni"));
    connect(impostazioni_, &QToolButton::clicked, this, [this] { premutoImpostazioni(); });
    connect(annulla_, &QPushButton::clicked, this, [this] { premutoAnnulla(); });
    estendiPulsante_->setMinimumWidth(92);
    connect(estendiPulsante_, &QPushButton::clicked, this, [this] { estendiScelto(); });
    // The buttons' keys, from anywhere in the panel; the list takes them first.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), pannello_);
    connect(esc, &QShortcut::activated, this, [this] { premutoAnnulla(); });
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* invio = new QShortcut(QKeySequence(tasto), pannello_);
        connect(invio, &QShortcut::activated, this, [this] { estendiScelto(); });
    }
    auto* pulsanti = new QHBoxLayout;
    pulsanti->setContentsMargins(16, 0, 16, 16);
    pulsanti->setSpacing(8);
    pulsanti->addWidget(impostazioni_);
    pulsanti->addStretch(1);
    pulsanti->addWidget(annulla_);
    pulsanti->addWidget(estendiPulsante_);

    auto* pila = new QVBoxLayout(pannello_);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    pila->addLayout(intestazione);
    pila->addSpacing(12);
    auto* margini = new QHBoxLayout;
    margini->setContentsMargins(8, 0, 8, 0);
    margini->addWidget(contenitore);
    pila->addLayout(margini);
    pila->addSpacing(10);
    pila->addLayout(pulsanti);
}

void SCSceltaRapida::tingiIntestazione() {
    simbolo_->setPixmap(SCCellaScelta::simboloTinto("rectangle.on.rectangle",
                                                    coloreIconaSchermo(pannello_->palette()), *pannello_));
}

bool SCSceltaRapida::eventFilter(QObject* osservato, QEvent* evento) {
    if (osservato == pannello_) {
        if (evento->type() == QEvent::Close) {
            chiudi();
            return true;
        }
        if (evento->type() == QEvent::PaletteChange) tingiIntestazione();
    }
    return QObject::eventFilter(osservato, evento);
}

SCSceltaRapida& SCSceltaRapida::apri() {
    if (auto* picker = attuale()) {
        mostraDavanti(*picker->pannello_);
        return *picker;
    }
    aperta().reset(new SCSceltaRapida(dipendenze()));
    SCSceltaRapida& picker = *aperta();
    QWidget& pannello = *picker.pannello_;
    pannello.resize(larghezzaScelta, pannello.sizeHint().height());
    QScreen* schermo = QGuiApplication::screenAt(QCursor::pos());
    if (!schermo) schermo = QGuiApplication::primaryScreen();
    if (schermo) {
        // Centred across, its middle 38 % of the way down the usable area.
        const QRect v = schermo->availableGeometry();
        pannello.move(v.x() + v.width() / 2 - pannello.width() / 2,
                      v.y() + static_cast<int>(v.height() * 0.38) - pannello.height() / 2);
    }
    pannello.show();
    pannello.raise();
    pannello.activateWindow();
    // Opened from a key, for the keyboard: its list shows it holds it.
    AnelloFuoco::daiFuoco(*picker.tabella_);
    return picker;
}

void SCSceltaRapida::mostra() { apri(); }

void SCSceltaRapida::scegli(const DispositivoSchermo& dispositivo) {
    SCSceltaRapida& picker = apri();
    picker.seleziona(dispositivo.servizio);
    picker.d_.deposito->set(chiaveUltimo, dispositivo.nome);
    if (suScelta) suScelta(dispositivo);
}

std::optional<DispositivoSchermo> SCSceltaRapida::selezionato() {
    const SCSceltaRapida* picker = attuale();
    if (!picker) return std::nullopt;
    const auto riga = picker->rigaScelta();
    if (!riga) return std::nullopt;
    return picker->trovati_[static_cast<std::size_t>(*riga)];
}

void SCSceltaRapida::chiudiAperta() {
    if (auto* picker = attuale()) picker->chiudi();
}

void SCSceltaRapida::chiudi() {
    d_.motore->suCambiamento.erase(chiaveOsservatore_);
    pannello_->hide();
    // This may run inside one of the panel's own handlers: it goes once they return.
    if (aperta().get() == this) aperta().release()->deleteLater();
}

std::optional<int> SCSceltaRapida::rigaScelta() const {
    const auto righe = tabella_->selectionModel()->selectedRows();
    if (righe.isEmpty()) return std::nullopt;
    const int riga = righe.front().row();
    if (riga < 0 || static_cast<std::size_t>(riga) >= trovati_.size()) return std::nullopt;
    return riga;
}

void SCSceltaRapida::selezionaRiga(int riga) {
    const QModelIndex indice = modello_->index(riga, 0);
    tabella_->selectionModel()->setCurrentIndex(indice, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tabella_->scrollTo(indice);
}

void SCSceltaRapida::seleziona(const std::string& servizio) {
    if (const auto riga = SelezioneSceltaRapida::riga(trovati_, servizio)) selezionaRiga(*riga);
}

void SCSceltaRapida::selezionaUltimo() {
    if (const auto riga = SelezioneSceltaRapida::ultima(trovati_, d_.deposito->string(chiaveUltimo)))
        selezionaRiga(*riga);
}

void SCSceltaRapida::riempi() {
    modello_->clear();
    modello_->setColumnCount(1);
    for (const auto& dispositivo : trovati_) {
        const QString nome = QString::fromStdString(Testo::perMostrare(dispositivo.nomeDistinto(trovati_)));
        auto* voce = new QStandardItem(nome);
        voce->setData(nome, Qt::AccessibleTextRole);
        voce->setEditable(false);
        modello_->appendRow(voce);
    }
    for (std::size_t i = 0; i < trovati_.size(); ++i) {
        const auto& dispositivo = trovati_[i];
        std::string simbolo = SCRigaDispositivo::simbolo(dispositivo);
        if (SCCellaScelta::simboloTinto(simbolo, Qt::black, *tabella_).isNull()) simbolo = "display";
        const QString dettaglio = QString::fromStdString(
            Testo::perMostrare(AspettoDispositivo::dettaglio(dispositivo, dispositivo.tipoCollegamento())));
        tabella_->setIndexWidget(modello_->index(static_cast<int>(i), 0),
                                 new SCCellaScelta(simbolo, modello_->item(static_cast<int>(i))->text(), dettaglio));
    }
}

void SCSceltaRapida::aggiorna() {
    const auto prima = rigaScelta();
    const std::optional<std::string> servizioPrima =
        prima ? std::optional(trovati_[static_cast<std::size_t>(*prima)].servizio) : std::nullopt;
    const VistaSceltaRapida::Foto foto = VistaSceltaRapida::Foto::di(*d_.motore);
    trovati_ = foto.trovati;
    {
        // The refresh's own selection is not the user's: Extend is decided below.
        const QSignalBlocker silenzio(tabella_->selectionModel());
        riempi();
        if (const auto riga =
                SelezioneSceltaRapida::dopoAggiornamento(trovati_, servizioPrima, d_.deposito->string(chiaveUltimo)))
            selezionaRiga(*riga);
    }
    tabella_->viewport()->update();

    const VistaSceltaRapida vista = VistaSceltaRapida::per(foto);
    tabella_->setVisible(vista.elenco);
    contenitoreVuoto_->setVisible(!vista.elenco);
    stato_->setText(QString::fromStdString(vista.stato));
    Tinta::testo(stato_, ruolo(vista.coloreStato));
    if (vista.vuoto) vuoto_->setText(QString::fromStdString(*vista.vuoto));
    accendi_->setVisible(vista.accendi);
    if (vista.rotella) {
        rotella_->avvia();
    } else {
        rotella_->ferma();
    }
    estendiPulsante_->setEnabled(
        SelezioneSceltaRapida::estendiDopoAggiornamento(vista, rigaScelta(), trovati_.size()));
    estendiPulsante_->setToolTip(vista.suggerimentoEstendi ? QString::fromStdString(*vista.suggerimentoEstendi)
                                                            : QString());
    annulla_->setText(QString::fromStdString(vista.annulla));
    annulla_->setAccessibleName(annulla_->text());
    if (vista.chiudi) chiudi();
}

void SCSceltaRapida::aggiornaPulsante() {
    estendiPulsante_->setEnabled(
        SelezioneSceltaRapida::estendiDopoSelezione(VistaSceltaRapida::Foto::di(*d_.motore), rigaScelta()));
}

void SCSceltaRapida::estendiScelto() {
    const auto riga = rigaScelta();
    if (!estendiPulsante_->isEnabled() || !riga) return;
    const DispositivoSchermo scelto = trovati_[static_cast<std::size_t>(*riga)];
    d_.deposito->set(chiaveUltimo, scelto.nome);
    if (suScelta) suScelta(scelto);
}

void SCSceltaRapida::premutoAnnulla() {
    if (d_.motore->stato().caso == StatoSchermo::Caso::inCorso) {
        d_.motore->annulla();
        return;
    }
    chiudi();
}

void SCSceltaRapida::premutoAccendi() { d_.motore->accendi(); }

void SCSceltaRapida::premutoImpostazioni() {
    auto apriImpostazioni = d_.apriImpostazioni;
    chiudi();
    if (apriImpostazioni) apriImpostazioni();
}

} // namespace orvanto
