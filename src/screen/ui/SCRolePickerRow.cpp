#include "screen/ui/SCRolePickerRow.hpp"

#include "control/ui/PCLabel.hpp"
#include "control/ui/PCPermessoTendinaController.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "edition/TindroExporter.hpp"
#include "foundation/L10n.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "screen/ui/IconaSchermo.hpp"
#include "screen/ui/ImpostazioniSchermo.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"
#include "screen/ui/SCRigaStato.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <map>

namespace orvanto {

static_assert(SCRolePickerRow::altezzaRiga == SCRigaDispositivo::altezza);

std::function<void(QWidget*)> SCRolePickerRow::preparaChiavetta = [](QWidget*) {
    TindroExporter::preparaChiavetta();
};

namespace {

QString testoRuolo(std::string_view chiave) {
    return QString::fromStdString(L10n::text(chiave));
}

// Two device rows and 2-point insets above and below.
constexpr int altezzaElenco = 2 * SCRolePickerRow::altezzaRiga + 4;

// The list's document: its rows stacked from the top down, however few.
class ViewCapovolta : public QWidget {
  public:
    explicit ViewCapovolta(QVBoxLayout*& righe) {
        setAutoFillBackground(false);
        righe = new QVBoxLayout(this);
        righe->setContentsMargins(0, 0, 0, 0);
        righe->setSpacing(0);
        righe->setAlignment(Qt::AlignTop);
    }
};

} // namespace

SCRolePickerRow::Ambiente SCRolePickerRow::Ambiente::vero() {
    return {&MotoreSchermo::condiviso(), &MainQueue::shared(), [] { return PermessoRegistrazione::verifica(); },
            [] { return PermessoRegistrazione::richiedi(); }};
}

SCRolePickerRow::SCRolePickerRow() : SCRolePickerRow(Ambiente::vero()) {}

SCRolePickerRow::SCRolePickerRow(Ambiente ambiente)
    : a_(std::move(ambiente)),
      // The info buttons keep their own "i": the button draws the symbol it
      // explains with, and a second screen beside the title's would read as
      // another icon.
      info_(new PulsanteInfo("sc.fascia.info.titolo", "sc.fascia.info.corpo")),
      spiaPermesso_(new PulsanteSimbolo(Simbolo{"exclamationmark.triangle.fill", 15, QFont::DemiBold, Colori::rosso,
                                                testoRuolo("sc.permesso.titolo")},
                                        testoRuolo("sc.permesso.titolo"))),
      ingranaggio_(new PulsanteSimbolo(Simbolo{"gearshape", 15, QFont::Normal, Colori::etichettaSecondaria,
                                               testoRuolo("sc.fascia.impostazioni")},
                                       testoRuolo("sc.fascia.impostazioni"))),
      pallino_(new PCRolePickerDot), statoTesto_(makeLabel({}, Caratteri::sistema(11.5), Colori::etichettaSecondaria)),
      chiavetta_(new QPushButton(testoRuolo("tn.prepara.pulsante"))),
      infoChiavetta_(new PulsanteInfo("tn.info.titolo", "tn.prepara.suggerimento")),
      chiaveOsservatore_("rolepicker-schermo-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
    auto* separatore = new QFrame;
    separatore->setFrameShape(QFrame::HLine);
    separatore->setFrameShadow(QFrame::Plain);
    Tinta::testo(separatore, Colori::separatore);

    QLayout* testata = costruisciTestata();
    auto* rientro = new QHBoxLayout;
    rientro->addWidget(separatore);
    QLayout* stato = costruisciStato();
    // The header, separator and status stand 16 in from the row's sides, the list 12.
    for (QLayout* parte : {testata, static_cast<QLayout*>(rientro), stato}) parte->setContentsMargins(4, 0, 4, 0);

    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(12, 16, 12, 12);
    pila->setSpacing(0);
    pila->addLayout(testata);
    pila->addSpacing(12);
    pila->addLayout(rientro);
    pila->addSpacing(9);
    pila->addLayout(stato);
    pila->addSpacing(8);
    pila->addWidget(costruisciElenco());

    a_.motore->suCambiamento[chiaveOsservatore_] = [riga = QPointer(this)] {
        if (riga) riga->aggiorna();
    };
    orologio_ = std::make_unique<DispatchTimer>(*a_.principale, std::chrono::seconds(2), [riga = QPointer(this)] {
        if (riga) riga->aggiornaPermesso();
    });
    aggiorna();
    aggiornaPermesso();
}

SCRolePickerRow::~SCRolePickerRow() {
    orologio_.reset();
    a_.motore->suCambiamento.erase(chiaveOsservatore_);
}

QLayout* SCRolePickerRow::costruisciTestata() {
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(makeLabel(testoRuolo("sc.fascia.titolo"), Caratteri::sistema(15, QFont::DemiBold), Colori::etichetta));
    PCLabel* sottotitolo = makeLabel(testoRuolo("sc.fascia.sottotitolo"), Caratteri::sistema(12), Colori::etichettaSecondaria);
    // A sentence: at a larger desktop font it takes a second line, not "…".
    sottotitolo->setWordWrap(true);
    sottotitolo->setIntero(true);
    testi->addWidget(sottotitolo);

    spiaPermesso_->setFixedWidth(20);
    spiaPermesso_->hide();
    connect(spiaPermesso_, &QPushButton::clicked, this, [this] { mostraSpiegazione(); });
    connect(ingranaggio_, &QPushButton::clicked, this, [this] { apriImpostazioni(); });

    auto* testata = new QHBoxLayout;
    testata->setSpacing(0);
    testata->addWidget(new IconaSchermo("rectangle.on.rectangle", testoRuolo("sc.fascia.titolo")));
    testata->addSpacing(12);
    testata->addLayout(testi, 1);
    testata->addSpacing(10);
    testata->addWidget(spiaPermesso_);
    testata->addSpacing(12);
    testata->addWidget(info_);
    testata->addSpacing(12);
    testata->addWidget(ingranaggio_);
    return testata;
}

QLayout* SCRolePickerRow::costruisciStato() {
    pallino_->setFixedSize(8, 8);
    // Gives way to the stick button, on a second line where it must.
    statoTesto_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statoTesto_->setWordWrap(true);
    statoTesto_->setIntero(true);
    chiavetta_->setFont(Caratteri::sistema(11.5));
    chiavetta_->setAutoDefault(false);
    chiavetta_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(chiavetta_, &QPushButton::clicked, this, [this] { preparaChiavettaPremuto(); });
    Disponibilita::segna(*chiavetta_, TindroExporter::disponibile);

    auto* stato = new QHBoxLayout;
    stato->setSpacing(0);
    stato->addWidget(pallino_);
    stato->addSpacing(7);
    stato->addWidget(statoTesto_, 1);
    stato->addSpacing(10);
    stato->addWidget(chiavetta_);
    stato->addSpacing(6);
    stato->addWidget(infoChiavetta_);
    return stato;
}

QWidget* SCRolePickerRow::costruisciElenco() {
    cornice_ = new CorniceElenco;
    cornice_->setFixedHeight(altezzaElenco);

    scorrimento_ = new QScrollArea;
    scorrimento_->setFrameShape(QFrame::NoFrame);
    scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorrimento_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows as wide as the list.
    scorrimento_->setWidgetResizable(true);
    scorrimento_->setWidget(new ViewCapovolta(righe_));
    // The frame's background shows through.
    scorrimento_->viewport()->setAutoFillBackground(false);
    scorrimento_->widget()->setAutoFillBackground(false);

    vuoto_ = new QLabel;
    vuoto_->setTextFormat(Qt::PlainText);
    vuoto_->setWordWrap(true);
    vuoto_->setAlignment(Qt::AlignCenter);
    vuoto_->setFont(Caratteri::sistema(12));
    vuoto_->setContentsMargins(24, 0, 24, 0);
    Tinta::testo(vuoto_, Colori::etichettaSecondaria);

    auto* sovrapposti = new QGridLayout(cornice_);
    sovrapposti->setContentsMargins(0, 2, 0, 2);
    sovrapposti->addWidget(scorrimento_, 0, 0);
    sovrapposti->addWidget(vuoto_, 0, 0);
    return cornice_;
}

void SCRolePickerRow::aggiorna() {
    const VistaFasciaSchermo vista = VistaFasciaSchermo::di(VistaFasciaSchermo::Foto::di(*a_.motore));
    pallino_->setTinta(ruoloDi(vista.pallino));
    statoTesto_->setText(QString::fromStdString(vista.testo));
    // Names in it are the peers' own: a tool tip would take markup in them as its own.
    statoTesto_->setToolTip(Qt::convertFromPlainText(statoTesto_->text(), Qt::WhiteSpaceNormal));
    Tinta::testo(statoTesto_, ruoloDi(vista.tintaTesto));

    riempiElenco(vista);
    if (vista.cima.nuovaRispettoA(cimaVista_)) scorrimento_->verticalScrollBar()->setValue(0);
    cimaVista_ = vista.cima;

    scorrimento_->setHidden(vista.righe.empty());
    vuoto_->setHidden(!vista.vuoto);
    vuoto_->setText(QString::fromStdString(vista.vuoto.value_or("")));
}

void SCRolePickerRow::riempiElenco(const VistaFasciaSchermo& vista) {
    // Rows are kept by device and refreshed in place, so that a focused
    // button keeps the keyboard's and a screen reader's focus; none is in
    // the middle of a click here, since the engine tells its changes later.
    std::map<std::string, SCRigaDispositivo*> vecchie;
    for (SCRigaDispositivo* riga : righe()) vecchie.emplace(riga->id(), riga);
    const bool puoEstendere = a_.motore->puoEstendere();
    int posto = 0;
    for (const VistaFasciaSchermo::Riga& voce : vista.righe) {
        SCRigaDispositivo* riga = nullptr;
        if (auto trovata = vecchie.find(voce.dispositivo.id()); trovata != vecchie.end()) {
            riga = trovata->second;
            vecchie.erase(trovata);
            riga->imposta(voce.dispositivo, voce.nome, voce.stato, puoEstendere, voce.ultima);
        } else {
            riga = new SCRigaDispositivo(voce.dispositivo, voce.nome, voce.stato, puoEstendere, voce.ultima);
        }
        const QPointer<SCRolePickerRow> questa(this);
        riga->suEstendi = [questa, dispositivo = voce.dispositivo] {
            if (questa) questa->a_.motore->estendi(dispositivo, true);
        };
        riga->suFerma = [questa] {
            if (questa) questa->a_.motore->ferma();
        };
        riga->suAnnulla = [questa] {
            if (questa) questa->a_.motore->annulla();
        };
        riga->suImpostazioni = [questa, dispositivo = voce.dispositivo] {
            if (questa) SCFinestraDispositivo::mostra(dispositivo);
        };
        if (righe_->indexOf(riga) != posto) {
            righe_->removeWidget(riga);
            righe_->insertWidget(posto, riga);
        }
        ++posto;
        // Shown now, not when the event loop next turns: a list without its
        // rows for one layout pass would lose where the user scrolled it.
        riga->show();
    }
    for (auto& [id, andata] : vecchie) delete andata;
}

std::vector<SCRigaDispositivo*> SCRolePickerRow::righe() const {
    std::vector<SCRigaDispositivo*> trovate;
    for (int i = 0; i < righe_->count(); ++i)
        if (auto* riga = qobject_cast<SCRigaDispositivo*>(righe_->itemAt(i)->widget())) trovate.push_back(riga);
    return trovate;
}

void SCRolePickerRow::aggiornaPermesso() {
    const bool serve = a_.motore->puoEstendere() && !a_.verificaPermesso();
    if (spiaPermesso_->isHidden() != serve) return;
    spiaPermesso_->setVisible(serve);
    if (!serve) chiudiTendina();
}

void SCRolePickerRow::chiudiTendina() {
    if (tendina_) tendina_->close();
    tendina_.clear();
}

void SCRolePickerRow::mostraSpiegazione() {
    chiudiTendina();
    auto contenuto = std::make_unique<PCPermessoTendinaController>(
        "sc.permesso.titolo", "sc.permesso.corpo", "launchwindow.screenrec.open", [riga = QPointer(this)] {
            if (riga) riga->apriPermesso();
        });
    tendina_ = Lockdown::Aiutante::condiviso().mostra(spiaPermesso_, std::move(contenuto));
}

void SCRolePickerRow::apriPermesso() {
    chiudiTendina();
    // X11 has no prompt and no settings page for it: asking is checking again.
    a_.richiediPermesso();
}

void SCRolePickerRow::apriImpostazioni() {
    ImpostazioniSchermo::apri();
}

void SCRolePickerRow::preparaChiavettaPremuto() {
    preparaChiavetta(window());
}

} // namespace orvanto
