#include "connector/ui/PannelloAssistenti.hpp"

#include "connector/Assistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/ui/VistePannello.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/EtichettaACapo.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/defaults/Defaults.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>

#include <cstdlib>

namespace orvanto {

namespace {

std::filesystem::path casaUtente() {
    const char* casa = std::getenv("HOME");
    return casa ? casa : "";
}

} // namespace

void PannelloAssistenti::mostra() {
    // Lives as long as the process, as its one window of this kind.
    static auto* finestra = new PannelloAssistenti(casaUtente());
    mostraDavanti(*finestra);
    finestra->aggiornaClienti();
}

PannelloAssistenti::PannelloAssistenti(std::filesystem::path casa) : casa_(std::move(casa)) {
    interruttore_ = new Interruttore;
    interruttoreAI_ = new Interruttore;
    interruttoreAuto_ = new Interruttore;
    interruttoreAnonimi_ = new Interruttore;
    const auto secondario = Colori::etichettaSecondaria;
    statoInterruttore_ = new TestoACapo({}, secondario);
    statoAI_ = new TestoACapo({}, secondario);
    riassuntoPermessi_ = new TestoACapo({}, secondario);
    statoAuto_ = new TestoACapo({}, secondario);
    clienti_ = new Riquadro;
    azioni_ = new Riquadro;
    fuori_ = new Riquadro;
    lucchetti_ = {Lockdown::lucchetto("connettore.lockdown.fuori.titolo", "connettore.lockdown.fuori.corpo"),
                  Lockdown::lucchetto("connettore.lockdown.fuori.titolo", "connettore.lockdown.fuori.corpo"),
                  Lockdown::lucchetto("connettore.lockdown.azioni.titolo", "connettore.lockdown.azioni.corpo"),
                  Lockdown::lucchetto("connettore.lockdown.auto.titolo", "connettore.lockdown.auto.corpo")};

    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* barra = new QToolBar;
    barra->setObjectName(QStringLiteral("it.orvanto.assistenti"));
    barra->setAccessibleName(qtesto(L10n::text("connettore.titolo")));
    barra->setMovable(false);
    barra->setFloatable(false);
    barra->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    barra->setContextMenuPolicy(Qt::PreventContextMenu);
    barra->toggleViewAction()->setEnabled(false);
    addToolBar(barra);
    gruppo_ = new QActionGroup(this);
    gruppo_->setExclusive(true);
    for (const auto& sezione : sezioni) {
        const QString titolo = qtesto(L10n::text(sezione.chiaveTitolo));
        auto* azione = barra->addAction(titolo);
        azione->setCheckable(true);
        azione->setData(QString::fromUtf8(sezione.id.data(), static_cast<int>(sezione.id.size())));
        azione->setIcon(QIcon(Tinta::immagine(Simbolo{std::string(sezione.simbolo), 16, QFont::Normal,
                                                      Colori::etichetta, titolo},
                                              palette(), devicePixelRatioF())));
        gruppo_->addAction(azione);
        connect(azione, &QAction::triggered, this,
                [this, id = sezione.id] { mostraSezione(id); });
    }

    pila_ = new QStackedWidget;
    viste_.emplace("voce", sezioneScorrevole(&PannelloAssistenti::sezioneVoce));
    viste_.emplace("ai", sezioneScorrevole(&PannelloAssistenti::sezioneAI));
    viste_.emplace("permessi", sezioneScorrevole(&PannelloAssistenti::sezionePermessi));
    viste_.emplace("registro", sezioneRegistro());
    for (const auto& sezione : sezioni) pila_->addWidget(viste_.find(sezione.id)->second);
    // Below the toolbar, which the main window lays out above its central widget.
    setCentralWidget(pila_);
    pila_->setFixedSize(larghezza, altezza);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    const auto ricordata = Defaults::standard().string(chiaveSezione);
    const bool nota = ricordata && viste_.contains(*ricordata);
    mostraSezione(nota ? *ricordata : std::string("voce"));
    aggiorna();

    auto& centro = NotificationCenter::defaultCenter();
    for (const auto nome : {Comandi::cambiato, Lockdown::cambiata, Assistenti::cambiato})
        osservatori_.push_back(centro.addObserver(std::string(nome), [this] { aggiorna(); }));
}

PannelloAssistenti::~PannelloAssistenti() = default;

QWidget* PannelloAssistenti::sezioneScorrevole(void (PannelloAssistenti::*costruisci)(QVBoxLayout&)) {
    auto* scorre = new QScrollArea;
    scorre->setFrameShape(QFrame::NoFrame);
    scorre->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorre->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scorre->setWidgetResizable(true);
    auto* documento = new QWidget;
    documento->setAutoFillBackground(false);
    scorre->viewport()->setAutoFillBackground(false);
    auto* pila = new QVBoxLayout(documento);
    pila->setContentsMargins(24, 20, 24, 24);
    pila->setSpacing(8);
    // The scroll area would otherwise fit the content to its height and squash the boxes.
    pila->setSizeConstraint(QLayout::SetMinimumSize);
    (this->*costruisci)(*pila);
    pila->addStretch(1);
    scorre->setWidget(documento);
    return scorre;
}

void PannelloAssistenti::mostraSezione(std::string_view id) {
    const auto trovata = viste_.find(id);
    if (trovata == viste_.end()) return;
    pila_->setCurrentWidget(trovata->second);
    for (auto* azione : gruppo_->actions())
        if (azione->data().toString().toStdString() == id) azione->setChecked(true);
    for (const auto& sezione : sezioni)
        if (sezione.id == id) setWindowTitle(qtesto(L10n::text(sezione.chiaveTitolo)));
    sezione_ = std::string(id);
    Defaults::standard().set(chiaveSezione, sezione_);
}

void PannelloAssistenti::aggiorna() {
    const bool lockdown = Lockdown::attivo();
    for (auto* lucchetto : lucchetti_) lucchetto->setVisible(lockdown);
    aggiornaVoce(lockdown);
    aggiornaAI(lockdown);
    aggiornaPermessi(lockdown);
    aggiornaRegistro();
}

void PannelloAssistenti::changeEvent(QEvent* evento) {
    QMainWindow::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow()) aggiornaClienti();
}

int PannelloAssistenti::riservaControlli(const std::vector<QWidget*>& controlli) {
    if (controlli.empty()) return 0;
    for (auto* controllo : controlli)
        if (!dynamic_cast<Interruttore*>(controllo) && !dynamic_cast<Lockdown::Lucchetto*>(controllo)) return 200;
    return 52 + 24 * static_cast<int>(controlli.size() - 1);
}

QWidget* PannelloAssistenti::riga(Icona* icona, const std::string& titolo, TestoACapo* nota,
                                  const std::vector<QWidget*>& controlli) {
    auto* vista = new QWidget;
    vista->setObjectName(QStringLiteral("riga"));
    vista->setAccessibleName(qtesto(titolo));
    vista->setMinimumHeight(44);
    auto* fila = new QHBoxLayout(vista);
    fila->setContentsMargins(14, 10, 14, 10);
    fila->setSpacing(12);
    if (icona) fila->addWidget(icona, 0, Qt::AlignVCenter);

    // A larger desktop font wraps a long title rather than cutting it.
    auto* etichetta = new EtichettaACapo(qtesto(titolo));
    etichetta->setFont(Caratteri::sistema(13));
    auto* colonna = new QVBoxLayout;
    colonna->setSpacing(2);
    colonna->addWidget(etichetta);
    if (nota) {
        nota->larghezzaMassima((icona ? 524 : 564) - riservaControlli(controlli));
        colonna->addWidget(nota);
    }
    fila->addLayout(colonna, 1);
    for (auto* controllo : controlli) {
        QSizePolicy politica = controllo->sizePolicy();
        politica.setHorizontalPolicy(QSizePolicy::Fixed);
        politica.setVerticalPolicy(QSizePolicy::Fixed);
        controllo->setSizePolicy(politica);
        fila->addWidget(controllo, 0, Qt::AlignVCenter);
    }
    return vista;
}

QPushButton* PannelloAssistenti::pulsante(std::string_view chiave, bool piccolo) {
    auto* vista = new QPushButton(qtesto(L10n::text(chiave)));
    vista->setAutoDefault(false);
    if (piccolo) vista->setFont(Caratteri::sistema(11));
    return vista;
}

void PannelloAssistenti::spiegazione(std::string_view chiave, QVBoxLayout& pila) {
    auto* testo = new TestoACapo(L10n::text(chiave), Colori::etichettaSecondaria);
    testo->larghezzaMassima(592);
    aggiungi(testo, pila, pila.spacing());
}

void PannelloAssistenti::aggiungi(QWidget* vista, QVBoxLayout& pila, int spazio) {
    if (pila.count() > 0) pila.addSpacing(spazio - pila.spacing());
    pila.addWidget(vista);
}

void PannelloAssistenti::titoloSezione(std::string_view chiave, QVBoxLayout& pila, QWidget* accessorio) {
    auto* etichetta = new QLabel(qtesto(L10n::text(chiave)));
    etichetta->setFont(Caratteri::sistema(13, QFont::DemiBold));
    if (!accessorio) {
        aggiungi(etichetta, pila, 20);
        return;
    }
    auto* testata = new QWidget;
    auto* fila = new QHBoxLayout(testata);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(6);
    fila->addWidget(etichetta, 0, Qt::AlignVCenter);
    fila->addWidget(accessorio, 0, Qt::AlignVCenter);
    fila->addStretch(1);
    aggiungi(testata, pila, 20);
}

void PannelloAssistenti::avviso(const std::string& titolo, const std::string& testo) {
    auto* foglio = new QMessageBox(QMessageBox::NoIcon, qtesto(titolo), qtesto(titolo), QMessageBox::NoButton, this);
    foglio->setTextFormat(Qt::PlainText);
    foglio->setInformativeText(qtesto(testo));
    foglio->setAccessibleName(qtesto(titolo));
    foglio->addButton(qtesto(L10n::text("common.button.ok")), QMessageBox::AcceptRole);
    foglio->setAttribute(Qt::WA_DeleteOnClose);
    foglio->setWindowModality(Qt::WindowModal);
    foglio->open();
}

// The voice section: the outside commands' switch and the ways to reach them.

void PannelloAssistenti::sezioneVoce(QVBoxLayout& pila) {
    spiegazione("connettore.pannello.intro", pila);
    auto* scatola = new Riquadro;
    interruttore_->setAccessibleName(qtesto(L10n::text("connettore.pannello.interruttore")));
    scatola->aggiungi(riga(new Icona("arrow.up.forward.app", ColoriIcona::blu),
                           L10n::text("connettore.pannello.interruttore"), statoInterruttore_,
                           {lucchetti_[0], interruttore_}));
    connect(interruttore_, &QAbstractButton::clicked, this,
            [this] { Comandi::condiviso().comandiEsterni(interruttore_->isChecked()); });
    aggiungi(scatola, pila, 14);

    titoloSezione("connettore.pannello.siri", pila);
    // This system has no voice-shortcut service (ComandiRapidi): no rows to
    // add one, so nothing here grants a command's consent on the way.
    spiegazione("connettore.pannello.siri.no", pila);

    titoloSezione("connettore.pannello.altre.vie", pila);
    auto* vie = new Riquadro;
    vie->aggiungi(riga(new Icona("keyboard", ColoriIcona::grigio), L10n::text("connettore.pannello.tastiera.titolo"),
                       new TestoACapo(L10n::text("connettore.pannello.tastiera.sotto"), Colori::etichettaSecondaria),
                       {}));
    vie->aggiungi(riga(new Icona("link", ColoriIcona::grigio), L10n::text("connettore.pannello.link.titolo"),
                       new TestoACapo(L10n::format("connettore.pannello.link.sotto",
                                                   {Comando(Comando::estendi).indirizzo()}),
                                      Colori::etichettaSecondaria),
                       {}));
    pila.addWidget(vie);
}

void PannelloAssistenti::aggiornaVoce(bool lockdown) {
    auto& comandi = Comandi::condiviso();
    interruttore_->setChecked(comandi.comandiEsterni() && !lockdown);
    interruttore_->setEnabled(!lockdown);
    statoInterruttore_->setText(qtesto(L10n::text(lockdown                  ? "connettore.pannello.stato.lockdown"
                                              : comandi.comandiEsterni() ? "connettore.pannello.stato.accesi"
                                                                         : "connettore.pannello.stato.spenti")));
}

} // namespace orvanto
