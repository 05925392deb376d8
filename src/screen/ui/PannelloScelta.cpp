#include "screen/ui/PannelloScelta.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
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
#include <QWindow>

namespace orvanto {
namespace {

// The list's row and the gap under it.
constexpr int altezzaRiga = 46 + 2;

QPushButton* pulsante(const QString& titolo) {
    auto* p = new QPushButton(titolo);
    p->setAccessibleName(titolo);
    p->setAutoDefault(false);
    return p;
}

} // namespace

PannelloScelta::PannelloScelta(int larghezza, int altezza, const Testi& testi, Azioni azioni)
    : azioni_(std::move(azioni)), nomeSimbolo_(testi.simbolo),
      pannello_(PannelliSchermo::pannello(larghezza, altezza)), simbolo_(new QLabel), titolo_(new QLabel),
      stato_(new PCLabel({})), tabella_(new SCTabellaScelta), modello_(new QStandardItemModel(this)),
      contenitoreVuoto_(new QWidget), vuoto_(new QLabel), rotella_(new Rotella),
      accendi_(pulsante(testi.accendi)), annulla_(pulsante(testi.annulla)),
      conferma_(pulsante(testi.conferma)), impostazioni_(new QToolButton), sopraPulsanti_(new QVBoxLayout) {
    const auto esegui = [](const std::function<void()>& azione) {
        return [azione] {
            if (azione) azione();
        };
    };
    // The panel takes the focus when it opens: it is the keyboard's way to a choice.
    pannello_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    pannello_->setWindowTitle(testi.titolo);
    pannello_->setAccessibleName(testi.titolo);
    pannello_->installEventFilter(this);

    simbolo_->setFixedWidth(26);
    simbolo_->setAlignment(Qt::AlignCenter);
    tingiIntestazione();
    titolo_->setText(testi.titolo);
    titolo_->setFont(Caratteri::sistema(15, QFont::DemiBold));
    stato_->setTextFormat(Qt::PlainText);
    stato_->setFont(Caratteri::sistema(11.5));
    stato_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Takes a second line where the desktop's font needs it.
    stato_->setWordWrap(true);
    stato_->setIntero(true);
    Tinta::testo(stato_, Colori::etichettaSecondaria);
    auto* testiIntestazione = new QVBoxLayout;
    testiIntestazione->setSpacing(1);
    testiIntestazione->addWidget(titolo_);
    testiIntestazione->addWidget(stato_);
    auto* intestazione = new QHBoxLayout;
    intestazione->setContentsMargins(18, 18, 18, 0);
    intestazione->setSpacing(10);
    intestazione->addWidget(simbolo_, 0, Qt::AlignVCenter);
    intestazione->addLayout(testiIntestazione, 1);

    tabella_->setModel(modello_);
    tabella_->setItemDelegate(new SCRigaScelta(tabella_));
    tabella_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tabella_->verticalHeader()->setDefaultSectionSize(altezzaRiga);
    tabella_->setAccessibleName(testi.titolo);
    // Clear, over the panel's own background; a style sheet here would
    // override the palettes the cells colour themselves with.
    QPalette chiara = tabella_->palette();
    chiara.setColor(QPalette::Base, Qt::transparent);
    tabella_->setPalette(chiara);
    tabella_->viewport()->setAutoFillBackground(false);
    tabella_->suInvio = esegui(azioni_.conferma);
    tabella_->suEsc = esegui(azioni_.annulla);
    connect(tabella_, &QAbstractItemView::doubleClicked, this, esegui(azioni_.conferma));
    connect(tabella_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            esegui(azioni_.selezione));

    vuoto_->setTextFormat(Qt::PlainText);
    vuoto_->setFont(Caratteri::sistema(12));
    vuoto_->setWordWrap(true);
    vuoto_->setAlignment(Qt::AlignCenter);
    Tinta::testo(vuoto_, Colori::etichettaSecondaria);
    connect(accendi_, &QPushButton::clicked, this, esegui(azioni_.accendi));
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
    impostazioni_->setToolTip(testi.impostazioni);
    Tinta::simbolo(impostazioni_,
                   Simbolo{"gearshape", 14, QFont::Normal, Colori::etichettaSecondaria, testi.impostazioni});
    impostazioni_->setAccessibleName(testi.impostazioni);
    connect(impostazioni_, &QToolButton::clicked, this, esegui(azioni_.impostazioni));
    connect(annulla_, &QPushButton::clicked, this, esegui(azioni_.annulla));
    conferma_->setMinimumWidth(92);
    connect(conferma_, &QPushButton::clicked, this, esegui(azioni_.conferma));
    // The buttons' keys, from anywhere in the panel; the list takes them first.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), pannello_);
    connect(esc, &QShortcut::activated, this, esegui(azioni_.annulla));
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* invio = new QShortcut(QKeySequence(tasto), pannello_);
        connect(invio, &QShortcut::activated, this, esegui(azioni_.conferma));
    }
    auto* pulsanti = new QHBoxLayout;
    pulsanti->setContentsMargins(16, 0, 16, 16);
    pulsanti->setSpacing(8);
    pulsanti->addWidget(impostazioni_);
    pulsanti->addStretch(1);
    pulsanti->addWidget(annulla_);
    pulsanti->addWidget(conferma_);

    auto* pila = new QVBoxLayout(pannello_);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    pila->addLayout(intestazione);
    pila->addSpacing(12);
    auto* margini = new QHBoxLayout;
    margini->setContentsMargins(8, 0, 8, 0);
    margini->addWidget(contenitore);
    pila->addLayout(margini);
    sopraPulsanti_->setSpacing(0);
    pila->addLayout(sopraPulsanti_);
    pila->addSpacing(10);
    pila->addLayout(pulsanti);
}

PannelloScelta::~PannelloScelta() {
    delete pannello_;
}

void PannelloScelta::tingiIntestazione() {
    simbolo_->setPixmap(
        SCCellaScelta::simboloTinto(nomeSimbolo_, coloreIconaSchermo(pannello_->palette()), *pannello_));
}

bool PannelloScelta::eventFilter(QObject* osservato, QEvent* evento) {
    if (osservato == pannello_) {
        if (evento->type() == QEvent::Close) {
            if (azioni_.chiudi) azioni_.chiudi();
            return true;
        }
        if (evento->type() == QEvent::PaletteChange) tingiIntestazione();
    }
    return QObject::eventFilter(osservato, evento);
}

std::optional<int> PannelloScelta::rigaScelta(std::size_t righe) const {
    const auto scelte = tabella_->selectionModel()->selectedRows();
    if (scelte.isEmpty()) return std::nullopt;
    const int riga = scelte.front().row();
    if (riga < 0 || static_cast<std::size_t>(riga) >= righe) return std::nullopt;
    return riga;
}

void PannelloScelta::selezionaRiga(int riga, bool scorri) {
    const QModelIndex indice = modello_->index(riga, 0);
    tabella_->selectionModel()->setCurrentIndex(indice, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    if (scorri) tabella_->scrollTo(indice);
}

void PannelloScelta::apri(int larghezza) {
    pannello_->resize(larghezza, pannello_->sizeHint().height());
    QScreen* schermo = QGuiApplication::screenAt(QCursor::pos());
    if (!schermo) schermo = QGuiApplication::primaryScreen();
    if (schermo) {
        // Centred across, its middle 38 % of the way down the usable area.
        const QRect v = schermo->availableGeometry();
        pannello_->move(v.x() + v.width() / 2 - pannello_->width() / 2,
                        v.y() + static_cast<int>(v.height() * 0.38) - pannello_->height() / 2);
    }
    davanti();
    // Opened from a key, for the keyboard: its list shows it holds it.
    AnelloFuoco::daiFuoco(*tabella_);
}

void PannelloScelta::davanti() {
    pannello_->show();
    pannello_->raise();
    if (QWindow* finestra = pannello_->windowHandle()) finestra->requestActivate();
}

} // namespace orvanto
