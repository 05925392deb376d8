#include "mirror/ui/SPRolePickerRow.hpp"

#include "control/ui/PCLabel.hpp"
#include "control/ui/PCPermessoTendinaController.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "mirror/ui/SPRigaDispositivo.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "screen/ui/IconaSchermo.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace orvanto {

namespace {

using namespace std::chrono_literals;
using Permesso = MotoreSpecchio::PermessoMancante;

// After the screen session is told to stop, before the mirror opens.
constexpr auto ritardoDopoSchermo = 300ms;

QString testoFascia(std::string_view chiave) {
    return QString::fromStdString(L10n::text(chiave));
}

QString titoloPermesso(Permesso permesso) {
    return testoFascia(permesso == Permesso::microfono ? "sp.permesso.audio.titolo"
                                                       : "sc.specchio.permesso.titolo");
}

// The light in the colour of what is missing. Named by what is missing: the
// feature's title is the info button's name already.
Simbolo simboloSpia(Permesso permesso) {
    return Simbolo{"exclamationmark.triangle.fill", 15, QFont::DemiBold,
                   permesso == Permesso::microfono ? Colori::arancione : Colori::rosso,
                   titoloPermesso(permesso)};
}

} // namespace

SPRolePickerRow::Ambiente SPRolePickerRow::Ambiente::vero() {
    MotoreSpecchio* specchio = &MotoreSpecchio::condiviso();
    return {specchio, &MotoreSchermo::condiviso(), &MainQueue::shared(),
            [specchio] { return specchio->permessoMancante(); }};
}

SPRolePickerRow::SPRolePickerRow() : SPRolePickerRow(Ambiente::vero()) {}

SPRolePickerRow::SPRolePickerRow(Ambiente ambiente)
    : a_(std::move(ambiente)),
      // The info button keeps its own "i": a second phone beside the
      // title's would read as another device.
      info_(new PulsanteInfo("sp.fascia.info.titolo", "sp.fascia.info.corpo")),
      spiaPermesso_(new PulsanteSimbolo(simboloSpia(Permesso::nessuno), {})), vuoto_(new QLabel),
      cornice_(new CorniceElenco),
      chiaveOsservatore_("rolepicker-specchio-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
    vuoto_->setText(testoFascia("sp.vuoto"));
    vuoto_->setTextFormat(Qt::PlainText);
    vuoto_->setWordWrap(true);
    vuoto_->setFont(Caratteri::sistema(12));
    Tinta::testo(vuoto_, Colori::etichettaSecondaria);
    auto* rientroVuoto = new QHBoxLayout;
    // Under the title, the icon's width and gap in; 16 from the band's edge.
    rientroVuoto->setContentsMargins(4 + 28 + 12, 0, 4, 0);
    rientroVuoto->addWidget(vuoto_);

    righe_ = new QVBoxLayout(cornice_);
    righe_->setContentsMargins(0, 2, 0, 2);
    righe_->setSpacing(0);
    righe_->setAlignment(Qt::AlignTop);

    pila_ = new QVBoxLayout(this);
    pila_->setContentsMargins(12, 14, 12, 14);
    pila_->setSpacing(0);
    pila_->addLayout(costruisciTestata());
    spazioVuoto_ = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    pila_->addItem(spazioVuoto_);
    pila_->addLayout(rientroVuoto);
    spazioElenco_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    pila_->addItem(spazioElenco_);
    pila_->addWidget(cornice_);

    a_.specchio->suCambiamento[chiaveOsservatore_] = [fascia = QPointer(this)] {
        if (fascia) fascia->aggiornaElenco();
    };
    orologio_ = std::make_unique<DispatchTimer>(*a_.principale, 2s, [fascia = QPointer(this)] {
        if (fascia) fascia->aggiornaPermesso();
    });
    aggiornaElenco();
    aggiornaPermesso();
}

SPRolePickerRow::~SPRolePickerRow() {
    orologio_.reset();
    a_.specchio->suCambiamento.erase(chiaveOsservatore_);
    chiudiTendina();
}

QLayout* SPRolePickerRow::costruisciTestata() {
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(makeLabel(testoFascia("sp.fascia.titolo"), Caratteri::sistema(15, QFont::DemiBold),
                               Colori::etichetta));
    PCLabel* sottotitolo =
        makeLabel(testoFascia("sp.fascia.sottotitolo"), Caratteri::sistema(12), Colori::etichettaSecondaria);
    // A sentence: at a larger desktop font it takes a second line, not "…".
    sottotitolo->setWordWrap(true);
    sottotitolo->setIntero(true);
    testi->addWidget(sottotitolo);

    spiaPermesso_->setFixedWidth(20);
    spiaPermesso_->hide();
    connect(spiaPermesso_, &QPushButton::clicked, this, [this] { mostraSpiegazione(); });

    auto* testata = new QHBoxLayout;
    testata->setContentsMargins(4, 0, 4, 0);
    testata->setSpacing(0);
    testata->addWidget(new IconaSchermo("iphone", testoFascia("sp.fascia.titolo")), 0, Qt::AlignVCenter);
    testata->addSpacing(12);
    testata->addLayout(testi, 1);
    testata->addSpacing(10);
    testata->addWidget(spiaPermesso_, 0, Qt::AlignVCenter);
    testata->addSpacing(12);
    testata->addWidget(info_, 0, Qt::AlignVCenter);
    return testata;
}

void SPRolePickerRow::aggiornaElenco() {
    // Later, not now: the press of a row's button may be what changed the
    // engine, and that row is still in its click.
    for (SPRigaDispositivo* vecchia : righe()) {
        righe_->removeWidget(vecchia);
        vecchia->hide();
        vecchia->deleteLater();
    }
    const std::vector<DispositivoUSB> collegati = a_.specchio->collegati;
    const QPointer<SPRolePickerRow> fascia(this);
    for (std::size_t i = 0; i < collegati.size(); ++i) {
        const DispositivoUSB& d = collegati[i];
        auto* riga =
            new SPRigaDispositivo(d.id, d.nome, a_.specchio->staSpecchiando(d.id), i + 1 == collegati.size());
        riga->suSpecchia = [fascia, d] {
            if (fascia) fascia->specchia(d.id, d.nome);
        };
        riga->suFerma = [fascia, id = d.id] {
            if (fascia) fascia->a_.specchio->ferma(id);
        };
        riga->suImpostazioni = [d] { SCFinestraDispositivo::mostraUSB(d); };
        righe_->addWidget(riga);
    }

    const int n = static_cast<int>(collegati.size());
    vuoto_->setHidden(n > 0);
    cornice_->setHidden(n == 0);
    cornice_->setFixedHeight(n > 0 ? n * SPRigaDispositivo::altezza + 4 : 0);
    spazioVuoto_->changeSize(0, n == 0 ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    spazioElenco_->changeSize(0, n > 0 ? 10 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    pila_->setContentsMargins(12, 14, 12, n > 0 ? 12 : 14);
    // The window measures the band as soon as it is told: every widget
    // between them drops the sizes it kept of the old list now, not when
    // the event loop next turns.
    for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget())
        w->updateGeometry();

    if (n == quanteRighe_) return;
    const bool primaVolta = quanteRighe_ < 0;
    quanteRighe_ = n;
    if (!primaVolta && suCambioAltezza) {
        // A copy: the window it resizes may replace it.
        const auto cambio = suCambioAltezza;
        cambio();
    }
}

std::vector<SPRigaDispositivo*> SPRolePickerRow::righe() const {
    std::vector<SPRigaDispositivo*> trovate;
    for (int i = 0; i < righe_->count(); ++i)
        if (auto* riga = qobject_cast<SPRigaDispositivo*>(righe_->itemAt(i)->widget()))
            trovate.push_back(riga);
    return trovate;
}

void SPRolePickerRow::aggiornaPermesso() {
    const Permesso permesso = a_.permessoMancante ? a_.permessoMancante() : Permesso::nessuno;
    const bool nascosta = permesso == Permesso::nessuno;
    if (permesso == permessoMancante_ && spiaPermesso_->isHidden() == nascosta) return;
    permessoMancante_ = permesso;
    spiaPermesso_->setHidden(nascosta);
    Tinta::simbolo(spiaPermesso_, simboloSpia(permesso));
    spiaPermesso_->setToolTip(titoloPermesso(permesso));
    if (nascosta) chiudiTendina();
}

void SPRolePickerRow::chiudiTendina() {
    if (tendina_) tendina_->close();
    tendina_.clear();
}

void SPRolePickerRow::mostraSpiegazione() {
    chiudiTendina();
    const bool microfono = permessoMancante_ == Permesso::microfono;
    // Nothing on this desktop gives the permission but the groups the text
    // names: the popover explains and opens nothing.
    auto contenuto = std::make_unique<PCPermessoTendinaController>(
        microfono ? "sp.permesso.audio.titolo" : "sc.specchio.permesso.titolo",
        microfono ? "sp.permesso.audio.corpo" : "sp.permesso.corpo", std::string(), nullptr);
    tendina_ = Lockdown::Aiutante::condiviso().mostra(spiaPermesso_, std::move(contenuto));
}

bool SPRolePickerRow::elencato(const std::string& id) const {
    const auto& collegati = a_.specchio->collegati;
    return std::any_of(collegati.begin(), collegati.end(),
                       [&](const DispositivoUSB& d) { return d.id == id; });
}

void SPRolePickerRow::specchia(const std::string& id, const std::string& nome) {
    MotoreSpecchio& specchio = *a_.specchio;
    if (!MotoreSpecchio::chiudeLoSchermo(a_.schermo->dispositivoIOSViaCavo(),
                                         static_cast<int>(specchio.collegati.size()))) {
        specchio.apri(id, nome);
        return;
    }
    // Asked from the event loop, out of the press that got here: the alert's
    // loop may rebuild the rows, the pressed one with them.
    QMetaObject::invokeMethod(
        this, [this, id, nome] { specchiaDopoAvviso(id, nome); }, Qt::QueuedConnection);
}

void SPRolePickerRow::specchiaDopoAvviso(const std::string& id, const std::string& nome) {
    // The alert runs a nested event loop, in which the band may go and the
    // device may be unplugged: the answer then no longer applies.
    const QPointer<SPRolePickerRow> fascia(this);
    const bool continua = chiediChiusuraSchermo(nome);
    if (!continua || !fascia || !elencato(id)) return;
    a_.schermo->ferma();
    const std::uint64_t avvio = ++avviiInAttesa_;
    a_.principale->asyncAfter(ritardoDopoSchermo, [fascia, avvio, id, nome] {
        if (fascia && fascia->avviiInAttesa_ == avvio) fascia->a_.specchio->apri(id, nome);
    });
}

bool SPRolePickerRow::chiediChiusuraSchermo(const std::string& nome) {
    QWidget* finestra = window();
    if (finestra->isVisible()) mostraDavanti(*finestra);
    // A child of the window, so that it goes with it; the loop then ends unanswered.
    const QPointer<QMessageBox> avviso = new QMessageBox(finestra);
    avviso->setIcon(QMessageBox::Warning);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setText(QString::fromStdString(
        L10n::format("sp.chiude.schermo.titolo", {citazione(Testo::perMostrare(nome))})));
    avviso->setInformativeText(testoFascia("sp.chiude.schermo.testo"));
    QPushButton* continua =
        avviso->addButton(testoFascia("sp.chiude.schermo.continua"), QMessageBox::AcceptRole);
    QPushButton* annulla = avviso->addButton(testoFascia("common.button.cancel"), QMessageBox::RejectRole);
    avviso->setDefaultButton(continua);
    avviso->setEscapeButton(annulla);
    avviso->exec();
    if (!avviso) return false;
    const bool scelto = avviso->clickedButton() == continua;
    delete avviso.data();
    return scelto;
}

} // namespace orvanto
