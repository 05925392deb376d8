#include "screen/ui/SCFinestraSchermo.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCDecision.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/ChiusuraDaTastiera.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/PulsanteTondo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "receiver/pipeline/LaunchStatusSetting.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/StatoAttesa.hpp"
#include "screen/VistaAttesa.hpp"
#include "screen/VistaComandiSchermo.hpp"
#include "control/ui/ImpaginaRigaStato.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "screen/ui/SCRigaStato.hpp"
#include "screen/ui/SCSceltaRapida.hpp"
#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvanto {

namespace {

SCFinestraSchermo* istanza = nullptr;

constexpr int larghezzaFinestra = 660;
constexpr int altezzaIniziale = 640;

QString testoFinestra(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

QWidget* distanziatore() {
    auto* vuoto = new QWidget;
    vuoto->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return vuoto;
}

QCheckBox* casella(std::string_view chiave) {
    auto* box = new QCheckBox(testoFinestra(chiave));
    box->setFont(Caratteri::sistema(11.5));
    Tinta::testo(box, PCColor::secondaryText);
    box->setAccessibleName(box->text());
    return box;
}

// The notes under the stay-awake settings: small, pale, at most four lines.
// Named apart from the folder's other notes: compiled in one batch with
// them, an empty text's `{}` would call theirs.
QLabel* notaSveglio(const QString& contenuto) {
    auto* etichetta = new QLabel(contenuto);
    etichetta->setTextFormat(Qt::PlainText);
    etichetta->setWordWrap(true);
    etichetta->setFont(Caratteri::sistema(10));
    Tinta::testo(etichetta, PCColor::tertiaryText);
    etichetta->setMaximumWidth(larghezzaFinestra - 2 * PCMetrics::padding);
    etichetta->setMaximumHeight(QFontMetrics(etichetta->font()).lineSpacing() * 4);
    return etichetta;
}

QPushButton* pulsante(std::string_view chiave) {
    auto* p = new QPushButton(testoFinestra(chiave));
    p->setFont(PCFont::button());
    p->setAccessibleName(p->text());
    return p;
}

} // namespace

SCFinestraSchermo::Dipendenze SCFinestraSchermo::Dipendenze::vere() {
    Dipendenze d;
    d.motore = &MotoreSchermo::condiviso();
    d.principale = &MainQueue::shared();
    d.permessoRegistrazione = [] { return PermessoRegistrazione::verifica(); };
    d.chiudiSceltaRapida = [] { SCSceltaRapida::chiudiAperta(); };
    return d;
}

SCFinestraSchermo::SCFinestraSchermo(Dipendenze dipendenze)
    : d_(std::move(dipendenze)),
      chiaveOsservatore_("finestra-schermo-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      interruttore_(new Interruttore), automatico_(casella("pc.opt.autodetect")), usaWiFi_(casella("pc.opt.wifi")),
      rigaStato_(new SCRigaStato),
      avvisoRegistrazione_(new AvvisoRegistrazioneSchermo("launchwindow.screenrec.warning",
                                                          "launchwindow.screenrec.warning.bold", false,
                                                          d_.permessoRegistrazione)),
      elenco_(new QComboBox), estendi_(pulsante("sc.finestra.estendi")), ferma_(pulsante("sc.riga.ferma")),
      impostazioniDispositivo_(new QPushButton), pannelloCifre_(new PCPairPanelView),
      bandaConsensi_(new PCDecidedBandView), interruttoreSveglio_(new Interruttore),
      etichettaAttesa_(makeLabel(testoFinestra("sc.attesa.titolo"), PCFont::button(), PCColor::primaryText)),
      durataAttesa_(new QComboBox),
      etichettaModoAttesa_(makeLabel(testoFinestra("sc.attesa.mentre"), PCFont::button(), PCColor::primaryText)),
      modoAttesa_(new QButtonGroup(this)), notaAttesa_(notaSveglio({})), scorrimento_(new QScrollArea(this)) {
    if (!istanza) istanza = this;
    setWindowTitle(testoFinestra("sc.finestra.titolo"));
    setAccessibleName(windowTitle());
    resize(larghezzaFinestra, altezzaIniziale);
    costruisci();
    chiudiDaTastiera(*this, [this] { return pannelloCifre_->rispondiEsc(); });

    d_.motore->suCambiamento[chiaveOsservatore_] = debole(&SCFinestraSchermo::aggiorna);
    auto& centro = NotificationCenter::defaultCenter();
    osservatori_.push_back(
        centro.addObserver(std::string(Lockdown::cambiata), *d_.principale, debole(&SCFinestraSchermo::aggiorna)));
    osservatori_.push_back(centro.addObserver(std::string(AutorizzazioniSchermo::cambiate), *d_.principale,
                                              debole(&SCFinestraSchermo::aggiornaBanda)));
    orologio_.emplace(*d_.principale, std::chrono::seconds(2), [finestra = QPointer(this)] {
        if (finestra && finestra->isVisible()) finestra->aggiornaAvvisoRegistrazione();
    });

    aggiornaBanda();
    interruttoreSveglio_->setChecked(LaunchStatusSetting::preventStandbyEnabled());
    aggiornaAttesa();
    aggiornaAvvisoRegistrazione();
    aggiorna();
    adattaAltezza(true);
}

SCFinestraSchermo::~SCFinestraSchermo() {
    d_.motore->suCambiamento.erase(chiaveOsservatore_);
    if (istanza == this) istanza = nullptr;
}

std::function<void()> SCFinestraSchermo::debole(void (SCFinestraSchermo::*azione)()) {
    return [finestra = QPointer(this), azione] {
        if (finestra) (finestra.data()->*azione)();
    };
}

SCFinestraSchermo* SCFinestraSchermo::corrente() { return istanza; }

QAbstractButton* SCFinestraSchermo::lucchettoWiFi() const { return lucchettoWiFi_; }

PCPermissionsSheetController* SCFinestraSchermo::foglioConsensi() const { return foglioConsensi_; }

void SCFinestraSchermo::costruisci() {
    root_ = new QWidget;
    pila_ = new QVBoxLayout(root_);
    pila_->setContentsMargins(PCMetrics::padding, PCMetrics::topInset, PCMetrics::padding, PCMetrics::bottomInset);
    pila_->setSpacing(0);
    // The status row's gap, which the banner narrows.
    spazioRiga_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A hidden section takes its gap with it.
    const auto dopo = [this](QWidget* vista, int altezza) {
        auto* spazio = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        spaziDopo_.push_back({vista, spazio, altezza});
        pila_->addWidget(vista);
        pila_->addItem(spazio);
    };

    auto* separatore = new QFrame;
    separatore->setFrameShape(QFrame::HLine);
    separatore->setFrameShadow(QFrame::Sunken);

    pannelloCifre_->hide();
    avvisoRegistrazione_->hide();
    avvisoRegistrazione_->suConcesso = debole(&SCFinestraSchermo::aggiornaAvvisoRegistrazione);

    pila_->addWidget(intestazione());
    pila_->addSpacing(PCMetrics::headerSpacing);
    pila_->addWidget(rigaOpzioni(), 0, Qt::AlignLeft);
    pila_->addSpacing(PCMetrics::sectionSpacing);
    pila_->addWidget(rigaStato_);
    pila_->addItem(spazioRiga_);
    dopo(avvisoRegistrazione_, PCMetrics::compactSpacing);
    dopo(pannelloCifre_, PCMetrics::innerSpacing);
    dopo(costruisciBloccoTrovati(), PCMetrics::innerSpacing);
    pila_->addWidget(separatore);
    pila_->addSpacing(PCMetrics::innerSpacing);
    pila_->addWidget(bandaConsensi_);
    pila_->addSpacing(PCMetrics::innerSpacing);
    pila_->addWidget(rigaSveglio());
    pila_->addSpacing(12);
    pila_->addWidget(rigaAttesa());
    pila_->addStretch(1);
    distanzia();

    rigaStato_->suAzione = debole(&SCFinestraSchermo::mostraAiuto);
    rigaStato_->suCambioAltezza([finestra = QPointer(this)](double) {
        if (finestra) finestra->adattaAltezza(false);
    });

    const auto decisione = [this](DecisioneSchermo d) {
        return [finestra = QPointer(this), d] {
            if (finestra) finestra->decidi(d);
        };
    };
    pannelloCifre_->onAllowAlways = decisione(DecisioneSchermo::consentiSempre);
    pannelloCifre_->onAllowOnce = decisione(DecisioneSchermo::consentiUnaVolta);
    pannelloCifre_->onDeny = decisione(DecisioneSchermo::rifiuta);
    pannelloCifre_->onBlock = decisione(DecisioneSchermo::blocca);
    pannelloCifre_->onCancel = [finestra = QPointer(this)] {
        if (finestra) finestra->d_.motore->annulla();
    };

    bandaConsensi_->setTitolo(L10n::text("sc.consensi.titolo"));
    bandaConsensi_->testoVuoto = L10n::text("sc.consensi.vuoto");
    bandaConsensi_->onManage = debole(&SCFinestraSchermo::apriFoglio);

    scorrimento_->setFrameShape(QFrame::NoFrame);
    // The sections' controls are the stops of Tab, not the area that holds them.
    scorrimento_->setFocusPolicy(Qt::NoFocus);
    scorrimento_->setWidgetResizable(true);
    scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorrimento_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scorrimento_->setWidget(root_);
    auto* fuori = new QVBoxLayout(this);
    fuori->setContentsMargins(0, 0, 0, 0);
    fuori->addWidget(scorrimento_);
}

QWidget* SCFinestraSchermo::intestazione() {
    auto* titolo = makeLabel(testoFinestra("sc.finestra.titolo"), PCFont::title(), PCColor::primaryText);
    guida_ = new PulsanteTondo(20);
    guida_->setToolTip(testoFinestra("rolepicker.button.help_tooltip"));
    Tinta::simbolo(guida_, Simbolo{"questionmark", 12, QFont::DemiBold, PCColor::primaryText, guida_->toolTip()});
    connect(guida_, &QPushButton::clicked, this, [this] { guidaCliccata(); });
    Disponibilita::segna(*guida_, GDWindowController::disponibile);
    auto* rigaTitolo = new QHBoxLayout;
    auto* titoloERiga = pila(rigaTitolo, 8);
    rigaTitolo->addWidget(titolo);
    rigaTitolo->addWidget(guida_);
    rigaTitolo->addStretch(1);

    auto* sottotitolo = makeLabel(testoFinestra("sc.finestra.sottotitolo"), PCFont::body(), PCColor::secondaryText);
    // A sentence: at a larger desktop font it takes a second line, not "…".
    sottotitolo->setWordWrap(true);
    auto* sinistra = new QVBoxLayout;
    auto* testi = pila(sinistra, 3);
    sinistra->addWidget(titoloERiga);
    sinistra->addWidget(sottotitolo);

    interruttore_->setAccessibleName(testoFinestra("pc.power"));
    connect(interruttore_, &QAbstractButton::clicked, this, [this](bool acceso) {
        if (acceso) d_.motore->accendi();
        else d_.motore->spegni();
    });
    auto* potenza = new QHBoxLayout;
    auto* gruppo = pila(potenza, 9);
    potenza->addWidget(makeLabel(testoFinestra("pc.power"), PCFont::button(), PCColor::secondaryText));
    potenza->addWidget(interruttore_);

    auto* riga = new QHBoxLayout;
    auto* intestazione = pila(riga, 0);
    riga->addWidget(testi, 1, Qt::AlignTop);
    riga->addWidget(gruppo, 0, Qt::AlignTop);
    return intestazione;
}

QWidget* SCFinestraSchermo::rigaOpzioni() {
    connect(automatico_, &QCheckBox::clicked, this, [this](bool valore) { d_.motore->automatico(valore); });
    connect(usaWiFi_, &QCheckBox::clicked, this, [this](bool valore) { d_.motore->wifiAmmesso(valore); });
    auto* lucchetto = Lockdown::lucchetto();
    lucchettoWiFi_ = lucchetto;
    auto* riga = new QHBoxLayout;
    auto* opzioni = pila(riga, 0);
    riga->addWidget(automatico_, 0, Qt::AlignVCenter);
    riga->addSpacing(22);
    riga->addWidget(usaWiFi_, 0, Qt::AlignVCenter);
    riga->addSpacing(6);
    riga->addWidget(lucchetto, 0, Qt::AlignVCenter);
    return opzioni;
}

QWidget* SCFinestraSchermo::costruisciBloccoTrovati() {
    elenco_->setFont(Caratteri::sistema(12.5));
    elenco_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    elenco_->setAccessibleName(testoFinestra("sc.finestra.trovati"));
    connect(estendi_, &QPushButton::clicked, this, [this] { premutoEstendi(); });
    connect(ferma_, &QPushButton::clicked, this, [this] { premutoFerma(); });
    impostazioniDispositivo_->setToolTip(testoFinestra("sc.dispositivo.impostazioni"));
    Tinta::simbolo(impostazioniDispositivo_,
                   Simbolo{"gearshape", 13, QFont::Normal, PCColor::primaryText, impostazioniDispositivo_->toolTip()});
    connect(impostazioniDispositivo_, &QPushButton::clicked, this, [this] { premutoImpostazioniDispositivo(); });

    auto* titolo = makeLabel(testoFinestra("sc.finestra.trovati").toUpper(), PCFont::sectionHeader(), PCColor::secondaryText);
    auto* riga = new QHBoxLayout;
    auto* dispositivi = pila(riga, 9);
    riga->addWidget(elenco_, 1);
    riga->addWidget(estendi_);
    riga->addWidget(ferma_);
    riga->addWidget(impostazioniDispositivo_);
    auto* colonna = new QVBoxLayout;
    bloccoTrovati_ = pila(colonna, 9);
    colonna->addWidget(titolo);
    colonna->addWidget(dispositivi);
    return bloccoTrovati_;
}

QWidget* SCFinestraSchermo::rigaSveglio() {
    interruttoreSveglio_->setAccessibleName(testoFinestra("sc.sveglio.titolo"));
    connect(interruttoreSveglio_, &QAbstractButton::clicked, this, [this](bool acceso) {
        Defaults::standard().set(LaunchStatusSetting::preventStandbyKey, DefaultsValue(acceso));
        aggiornaAttesa();
    });
    auto* riga = new QHBoxLayout;
    auto* rigaInterruttore = pila(riga, 9);
    riga->addWidget(makeLabel(testoFinestra("sc.sveglio.titolo"), PCFont::button(), PCColor::primaryText));
    riga->addWidget(distanziatore());
    riga->addWidget(interruttoreSveglio_);
    auto* colonna = new QVBoxLayout;
    auto* blocco = pila(colonna, 4);
    colonna->addWidget(rigaInterruttore);
    colonna->addWidget(notaSveglio(testoFinestra("sc.sveglio.nota")));
    return blocco;
}

QWidget* SCFinestraSchermo::rigaAttesa() {
    durataAttesa_->setFont(PCFont::button());
    durataAttesa_->setAccessibleName(etichettaAttesa_->text());
    for (const DurataAttesa durata : DurataAttesa::allCases())
        durataAttesa_->addItem(testoFinestra(durata.chiaveTesto()), durata.rawValue());
    connect(durataAttesa_, &QComboBox::activated, this, [this](int indice) {
        const auto durata = DurataAttesa::fromRawValue(durataAttesa_->itemData(indice).toInt());
        if (durata && VistaAttesa::salvata(interruttoreSveglio_->isChecked()).durataAttiva) DurataAttesa::salva(*durata);
        aggiornaAttesa();
    });

    auto* modi = new QHBoxLayout;
    auto* segmenti = pila(modi, 0);
    modoAttesa_->setExclusive(true);
    int posto = 0;
    for (const ModoAttesa modo : ModoAttesa::allCases()) {
        auto* segmento = new QToolButton;
        segmento->setText(testoFinestra(modo.chiaveTesto()));
        segmento->setAccessibleName(segmento->text());
        segmento->setFont(PCFont::button());
        segmento->setCheckable(true);
        modoAttesa_->addButton(segmento, posto++);
        modi->addWidget(segmento);
    }
    connect(modoAttesa_, &QButtonGroup::idClicked, this, [this](int indice) {
        const auto& tutti = ModoAttesa::allCases();
        if (indice >= 0 && static_cast<std::size_t>(indice) < tutti.size() &&
            VistaAttesa::salvata(interruttoreSveglio_->isChecked()).modoAttivo)
            ModoAttesa::salva(tutti[static_cast<std::size_t>(indice)]);
        aggiornaAttesa();
    });

    const auto rigaImpostazione = [](QWidget* etichetta, QWidget* controllo) {
        auto* riga = new QHBoxLayout;
        auto* contenitore = pila(riga, 9);
        riga->addWidget(etichetta);
        riga->addWidget(distanziatore());
        riga->addWidget(controllo);
        return contenitore;
    };
    auto* colonna = new QVBoxLayout;
    auto* blocco = pila(colonna, 8);
    colonna->addWidget(rigaImpostazione(etichettaAttesa_, durataAttesa_));
    colonna->addWidget(rigaImpostazione(etichettaModoAttesa_, segmenti));
    colonna->addSpacing(4 - 8);
    colonna->addWidget(notaAttesa_);
    return blocco;
}

void SCFinestraSchermo::aggiorna() {
    const bool lockdown = Lockdown::attivo();
    const VistaComandiSchermo v = VistaComandiSchermo::di(*d_.motore, lockdown);
    interruttore_->setChecked(v.interruttoreAcceso);
    interruttore_->setEnabled(v.interruttoreAttivo);
    automatico_->setChecked(v.automatico);
    if (lucchettoWiFi_) lucchettoWiFi_->setVisible(v.lucchetto);
    usaWiFi_->setEnabled(v.wifiAttivo);
    usaWiFi_->setChecked(v.wifiSpuntato);

    rigaStato_->applica(VistaRigaStato::di(VistaRigaStato::Foto::di(*d_.motore, lockdown, richiedente_)));
    riempiElenco();

    elenco_->setEnabled(v.elencoAttivo);
    estendi_->setEnabled(v.estendiAttivo);
    estendi_->setToolTip(QString::fromStdString(v.suggerimentoEstendi.value_or("")));
    ferma_->setText(QString::fromStdString(v.titoloFerma));
    ferma_->setAccessibleName(ferma_->text());
    ferma_->setEnabled(v.fermaAttivo);
    impostazioniDispositivo_->setEnabled(sceltaValida() && d_.motore->puoEstendere());
}

bool SCFinestraSchermo::sceltaValida() const {
    const int scelta = elenco_->currentIndex();
    return scelta >= 0 && static_cast<std::size_t>(scelta) < trovati_.size();
}

void SCFinestraSchermo::riempiElenco() {
    std::optional<std::string> ricordato;
    if (sceltaValida()) ricordato = trovati_[static_cast<std::size_t>(elenco_->currentIndex())].servizio;
    trovati_ = d_.motore->ordinati(d_.motore->trovati());
    elenco_->clear();
    for (const auto& schermo : trovati_) {
        const std::string nome = Testo::perMostrare(schermo.nomeDistinto(trovati_));
        elenco_->addItem(
            QString::fromStdString(L10n::format("sc.finestra.voce", {nome, schermo.tipoCollegamento().nomeDaMostrare()})));
    }
    if (trovati_.empty()) elenco_->addItem(testoFinestra("sc.finestra.nessuno"));
    elenco_->setCurrentIndex(
        static_cast<int>(VistaComandiSchermo::selezione(trovati_, ricordato, d_.motore->servizioInUso())));
}

void SCFinestraSchermo::premutoEstendi() {
    if (sceltaValida()) d_.motore->estendi(trovati_[static_cast<std::size_t>(elenco_->currentIndex())], true);
}

void SCFinestraSchermo::premutoFerma() {
    if (d_.motore->stato().caso == StatoSchermo::Caso::inCorso) d_.motore->annulla();
    else d_.motore->ferma();
}

void SCFinestraSchermo::premutoImpostazioniDispositivo() {
    if (sceltaValida()) SCFinestraDispositivo::mostra(trovati_[static_cast<std::size_t>(elenco_->currentIndex())]);
}

void SCFinestraSchermo::guidaCliccata() {
    if (apriGuida) apriGuida();
}

void SCFinestraSchermo::mostraAiuto() {
    auto* avviso = new QMessageBox(QMessageBox::Information, testoFinestra("sc.aiuto.titolo"), testoFinestra("sc.aiuto.titolo"),
                                   QMessageBox::NoButton, this);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setInformativeText(testoFinestra("sc.aiuto.corpo"));
    avviso->addButton(testoFinestra("pc.help.ok"), QMessageBox::AcceptRole);
    avviso->setAttribute(Qt::WA_DeleteOnClose);
    avviso->setWindowModality(Qt::WindowModal);
    avviso->open();
}

void SCFinestraSchermo::keyPressEvent(QKeyEvent* event) {
    // Return extends only from the devices block: while the digits show, no
    // key but Space on a focused button answers a request.
    const bool invio = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (invio && pannelloCifre_->isHidden() && estendi_->isEnabled()) {
        premutoEstendi();
        return;
    }
    QWidget::keyPressEvent(event);
}

int SCFinestraSchermo::spazioSottoRiga() const { return spazioRiga_->sizeHint().height(); }

void SCFinestraSchermo::distanzia() {
    const auto imposta = [](QSpacerItem* spazio, int altezza) {
        spazio->changeSize(0, altezza, QSizePolicy::Minimum, QSizePolicy::Fixed);
    };
    imposta(spazioRiga_,
            avvisoRegistrazione_->isHidden() ? PCMetrics::sectionSpacing : PCMetrics::warningRowGap);
    for (const auto& s : spaziDopo_) imposta(s.spazio, s.vista->isHidden() ? 0 : s.altezza);
    pila_->invalidate();
}

void SCFinestraSchermo::aggiornaAvvisoRegistrazione() {
    const bool mostra = d_.motore->puoEstendere() && !d_.permessoRegistrazione();
    if (mostra == !avvisoRegistrazione_->isHidden()) return;
    avvisoRegistrazione_->setVisible(mostra);
    distanzia();
    adattaAltezza(false);
}

void SCFinestraSchermo::aggiornaAttesa() {
    const VistaAttesa v = VistaAttesa::salvata(interruttoreSveglio_->isChecked());
    const int voce = durataAttesa_->findData(v.oreMostrate);
    if (voce >= 0 && voce != durataAttesa_->currentIndex()) durataAttesa_->setCurrentIndex(voce);
    durataAttesa_->setEnabled(v.durataAttiva);
    Tinta::testo(etichettaAttesa_, ruoloDi(v.tintaDurata));
    if (auto* segmento = modoAttesa_->button(static_cast<int>(v.segmento)); segmento && !segmento->isChecked())
        segmento->setChecked(true);
    for (auto* segmento : modoAttesa_->buttons()) segmento->setEnabled(v.modoAttivo);
    Tinta::testo(etichettaModoAttesa_, ruoloDi(v.tintaModo));
    const QString testoNota = QString::fromStdString(v.nota);
    if (testoNota != notaAttesa_->text()) {
        notaAttesa_->setText(testoNota);
        adattaAltezza(false);
    }
}

std::vector<PCDecision> SCFinestraSchermo::decisioni() {
    std::vector<PCDecision> elenco;
    for (const auto& voce : AutorizzazioniSchermo::elenco()) {
        PCDecision d;
        d.id = voce.id;
        d.macName = Testo::perMostrare(voce.nome);
        std::string impronta = voce.impronta;
        std::transform(impronta.begin(), impronta.end(), impronta.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        d.transport = "ID " + impronta;
        if (voce.quando)
            d.date = QDateTime::fromSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::seconds>(voce.quando->time_since_epoch()).count());
        d.kind = voce.rifiutato ? PCDecision::Kind::denied : PCDecision::Kind::allowedAlways;
        elenco.push_back(std::move(d));
    }
    return elenco;
}

void SCFinestraSchermo::aggiornaBanda() { bandaConsensi_->update(decisioni()); }

void SCFinestraSchermo::apriFoglio() {
    if (foglioConsensi_) return;
    auto* foglio = new PCPermissionsSheetController(decisioni(), L10n::text("sc.consensi.foglio"),
                                                    L10n::text("sc.consensi.nota"), L10n::text("sc.consensi.titolo"),
                                                    this);
    foglio->onRemove = [](const std::string& id) { AutorizzazioniSchermo::dimentica(id); };
    foglio->onForgetAll = [] { AutorizzazioniSchermo::dimenticaTutte(); };
    foglio->setAttribute(Qt::WA_DeleteOnClose);
    foglio->setWindowModality(Qt::WindowModal);
    connect(foglio, &QDialog::finished, this, [this] {
        foglioConsensi_ = nullptr;
        aggiornaBanda();
    });
    foglioConsensi_ = foglio;
    foglio->open();
}

void SCFinestraSchermo::mostraCifre(const std::string& nome, const std::string& codice, int secondi,
                                    std::function<void(DecisioneSchermo)> decisione) {
    if (!istanza) new SCFinestraSchermo;
    SCFinestraSchermo& f = *istanza;
    if (f.d_.chiudiSceltaRapida) f.d_.chiudiSceltaRapida();
    // The digits are not left behind a sheet that would hold their answers.
    chiudiFogli(f);
    f.decisioneCifre_ = std::move(decisione);
    const std::string mostrato = Testo::perMostrare(nome);
    if (f.decisioneCifre_) {
        f.richiedente_ = mostrato;
        f.pannelloCifre_->configure(codice, PCPairPanelView::Answering{mostrato});
    } else {
        f.richiedente_.reset();
        f.pannelloCifre_->configure(codice, PCPairPanelView::Waiting{mostrato});
    }
    f.pannelloCifre_->show();
    f.bloccoTrovati_->hide();
    f.distanzia();
    f.avviaScadenza(secondi);
    f.aggiorna();
    f.adattaAltezza(false);
    segnaDomanda(f, true);
    f.portaDavanti();
    // A stray key must not let a peer in: the focus starts on the answer
    // that keeps the door shut.
    QPushButton* primo = f.decisioneCifre_ ? f.pannelloCifre_->denyButton() : f.pannelloCifre_->cancelButton();
    AnelloFuoco::daiFuoco(*primo);
}

void SCFinestraSchermo::avviaScadenza(int secondi) {
    orologioCifre_.reset();
    scadenzaCifre_ = d_.principale->clock().now() + std::chrono::seconds(secondi);
    mostraScadenza();
    orologioCifre_.emplace(*d_.principale, std::chrono::seconds(1), debole(&SCFinestraSchermo::mostraScadenza));
}

void SCFinestraSchermo::mostraScadenza() {
    const double resto = std::chrono::duration<double>(scadenzaCifre_ - d_.principale->clock().now()).count();
    pannelloCifre_->showExpiry(std::max(0, static_cast<int>(std::ceil(resto))));
}

void SCFinestraSchermo::chiudiCifre() {
    if (istanza) istanza->chiudiPannello();
}

void SCFinestraSchermo::chiudiPannello() {
    orologioCifre_.reset();
    pannelloCifre_->showExpiry(std::nullopt);
    decisioneCifre_ = nullptr;
    richiedente_.reset();
    segnaDomanda(*this, false);
    if (pannelloCifre_->isHidden()) return;
    pannelloCifre_->hide();
    bloccoTrovati_->show();
    distanzia();
    aggiorna();
    adattaAltezza(false);
}

void SCFinestraSchermo::decidi(DecisioneSchermo decisione) {
    auto destinazione = std::move(decisioneCifre_);
    chiudiPannello();
    if (destinazione) destinazione(decisione);
}

void SCFinestraSchermo::portaDavanti() { mostraDavanti(*this); }

void SCFinestraSchermo::mostra() {
    if (!istanza) new SCFinestraSchermo;
    SCFinestraSchermo& f = *istanza;
    if (!f.isVisible()) f.adattaAltezza(true);
    f.aggiornaBanda();
    f.interruttoreSveglio_->setChecked(LaunchStatusSetting::preventStandbyEnabled());
    f.aggiornaAttesa();
    f.aggiornaAvvisoRegistrazione();
    f.aggiorna();
    f.portaDavanti();
}

void SCFinestraSchermo::nascondi() {
    if (istanza) istanza->hide();
}

void SCFinestraSchermo::nascondiFinestre() {
    nascondi();
    SCFinestraDispositivo::nascondiTutte();
}

int SCFinestraSchermo::altezzaBarre() const {
    const int menu = altezzaBarraMenu(*this);
    if (!isWindow() || !windowHandle()) return menu;
    return menu + std::max(0, frameGeometry().height() - geometry().height());
}

void SCFinestraSchermo::adattaAltezza(bool centra) {
    // A section's inner layouts pass a new height (a note that wraps) to
    // their parents only on a later turn of the event loop: asked afresh.
    for (auto* blocco : root_->findChildren<QWidget*>())
        if (blocco->layout()) blocco->updateGeometry();
    pila_->activate();
    QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
    barreNote_ = altezzaBarre();
    // Its width, or more where texts that read whole need it at the
    // desktop's font; a scroll bar, when one comes, takes its room beside them.
    const int serve = root_->minimumSizeHint().width();
    int larghezza = std::max(larghezzaFinestra, serve);
    const auto altezzaA = [this](int l) {
        return root_->hasHeightForWidth() ? root_->heightForWidth(l) : root_->sizeHint().height();
    };
    int altezza = altezzaA(larghezza);
    int contenuto = altezza;
    if (schermo) {
        const QRect area = schermo->availableGeometry();
        altezza = std::min(altezza, area.height() - barreNote_);
        if (contenuto > altezza) {
            const int barra = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            larghezza = std::max(larghezzaFinestra, serve + barra);
            contenuto = altezzaA(larghezza - barra);
        }
        larghezza = std::min(larghezza, area.width() - (frameGeometry().width() - width()));
    }
    const QPoint alto = frameGeometry().topLeft();
    resize(larghezza, altezza + altezzaBarraMenu(*this));
    if (schermo) {
        const QRect area = schermo->availableGeometry();
        QRect cornice = frameGeometry();
        if (centra) cornice.moveCenter(area.center());
        else cornice.moveTopLeft(alto);
        // Lifted to keep its bottom in the area, unless its top would leave it.
        if (cornice.bottom() > area.bottom()) cornice.moveTop(std::max(area.top(), area.bottom() - cornice.height() + 1));
        move(cornice.topLeft());
    }
    scorrimento_->setVerticalScrollBarPolicy(contenuto <= altezza ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

bool SCFinestraSchermo::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    // Framed by the window manager only after the first map, and framed
    // anew when it changes its frame: the title bar then takes its room.
    const auto tipo = event->type();
    if ((tipo == QEvent::Show || tipo == QEvent::Move || tipo == QEvent::Resize) && isVisible() &&
        altezzaBarre() != barreNote_)
        adattaAltezza(false);
    return fatto;
}

} // namespace orvanto
