#include "control/ui/PCRolePickerRow.hpp"

#include "control/Attuatore.hpp"
#include "control/MotoreControllo.hpp"
#include "control/ui/ElencoMac.hpp"
#include "control/ui/ImpaginaRigaRuolo.hpp"
#include "control/ui/PCControlWindowController.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCPermessoTendinaController.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "control/ui/PermessoAccessibilita.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <cstdint>

namespace orvanto {
namespace {

QString qtRiga(const std::string& testoRiga) {
    return QString::fromStdString(testoRiga);
}

QString testoRiga(std::string_view chiave) {
    return qtRiga(L10n::text(chiave));
}

QPushButton* pulsante(std::string_view chiave) {
    auto* p = new QPushButton(testoRiga(chiave));
    p->setFont(Caratteri::sistema(11.5));
    p->setAutoDefault(false);
    return p;
}

} // namespace

PCRolePickerRow::PCRolePickerRow() : PCRolePickerRow(PCAmbiente::vero(), [] { PCControlWindowController::mostra(); }) {}

PCRolePickerRow::PCRolePickerRow(PCAmbiente ambiente, std::function<void()> apriFinestra)
    : a_(ambiente), apriFinestra_(std::move(apriFinestra)),
      spiaPermesso_(new PulsanteSimbolo(Simbolo{"exclamationmark.triangle.fill", 15, QFont::DemiBold, Colori::rosso,
                                                testoRiga("rolepicker.control.perm.title")},
                                        testoRiga("rolepicker.control.perm.title"))),
      ingranaggio_(new PulsanteSimbolo(Simbolo{"gearshape", 15, QFont::Normal, Colori::etichettaSecondaria,
                                               testoRiga("rolepicker.control.settings")},
                                       testoRiga("rolepicker.control.settings"))),
      // The info button's own "i": a keyboard beside the title's keyboard would read as a second icon.
      info_(new PulsanteInfo("rolepicker.control.info.title", "rolepicker.control.info.body")),
      pallino_(new PCRolePickerDot),
      statoTesto_(makeLabel({}, Caratteri::sistema(11.5), Colori::etichettaSecondaria)),
      elenco_(new QComboBox), comanda_(pulsante("rolepicker.control.command")),
      stacca_(pulsante("rolepicker.control.detach")),
      chiaveOsservatore_("rolepicker-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
    spiaPermesso_->setFixedWidth(20);
    spiaPermesso_->hide();
    connect(spiaPermesso_, &QPushButton::clicked, this, [this] { mostraSpiegazione(); });
    connect(ingranaggio_, &QPushButton::clicked, this, [this] {
        if (apriFinestra_) apriFinestra_();
    });

    pallino_->setFixedSize(8, 8);
    // Gives way to the list and buttons, on a second line where it must.
    statoTesto_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    statoTesto_->setWordWrap(true);
    statoTesto_->setIntero(true);
    elenco_->setFont(Caratteri::sistema(11.5));
    elenco_->setMinimumWidth(150);
    elenco_->setAccessibleName(testoRiga("rolepicker.control.title"));
    connect(comanda_, &QPushButton::clicked, this, [this] { premutoComanda(); });
    connect(stacca_, &QPushButton::clicked, this, [this] { premutoStacca(); });

    auto* stato = new QHBoxLayout;
    stato->setSpacing(7);
    stato->addWidget(pallino_);
    stato->addWidget(statoTesto_, 1);
    stato->addWidget(elenco_);
    stato->addWidget(comanda_);
    stato->addWidget(stacca_);

    impaginaRigaRuolo(*this, "keyboard", testoRiga("rolepicker.control.title"), testoRiga("rolepicker.control.subtitle"),
                      {spiaPermesso_, info_, ingranaggio_}, stato);

    a_.motore->suCambiamento[chiaveOsservatore_] = [riga = QPointer(this)] {
        if (riga) riga->aggiorna();
    };
    orologio_ = std::make_unique<DispatchTimer>(*a_.principale, std::chrono::seconds(2), [this] { aggiornaSpia(); });
    aggiorna();
    aggiornaSpia();
}

PCRolePickerRow::~PCRolePickerRow() {
    orologio_.reset();
    a_.motore->suCambiamento.erase(chiaveOsservatore_);
}

void PCRolePickerRow::aggiorna() {
    const MotoreControllo& motore = *a_.motore;
    const std::vector<MacDaComandare> prima = std::exchange(trovati_, motore.trovati());
    riempiElencoMac(*elenco_, prima, trovati_, "rolepicker.control.entry", "rolepicker.control.none");

    using Caso = StatoPonte::Caso;
    const StatoPonte stato = motore.stato();
    elenco_->setEnabled(!trovati_.empty() && stato.caso != Caso::inCorso && stato.caso != Caso::collegato);
    const std::string via = motore.stradaDaMostrare().value_or("");
    const std::string nome = Testo::perMostrare(stato.nome);
    const int quanti = static_cast<int>(trovati_.size());
    Colori::Ruolo tinta = Colori::arancione;
    std::string riga;
    bool puoComandare = false;
    bool puoStaccare = false;
    switch (stato.caso) {
    case Caso::inAscolto:
        if (quanti == 0) {
            riga = L10n::format("rolepicker.control.state.searching", {via});
        } else {
            tinta = Colori::blu;
            riga = L10n::format(quanti == 1 ? "rolepicker.control.state.found.one" : "rolepicker.control.state.found.many",
                                {quanti, via});
            puoComandare = true;
        }
        break;
    case Caso::inCorso:
        riga = L10n::format("rolepicker.control.state.pairing", {nome});
        puoStaccare = true;
        break;
    case Caso::collegato:
        tinta = Colori::verde;
        riga = L10n::format(stato.comando ? "rolepicker.control.state.commanding" : "rolepicker.control.state.obeying",
                            {nome, via});
        puoStaccare = true;
        break;
    case Caso::spento:
        tinta = Colori::etichettaTerziaria;
        riga = L10n::text("rolepicker.control.state.off");
        break;
    case Caso::senzaCavo:
        tinta = Colori::rosso;
        riga = L10n::text("rolepicker.control.state.nocable");
        break;
    }
    pallino_->setTinta(tinta);
    statoTesto_->setText(qtRiga(riga));
    comanda_->setEnabled(puoComandare);
    stacca_->setEnabled(puoStaccare);
}

void PCRolePickerRow::aggiornaSpia() {
    const bool concesso = a_.permesso->concesso();
    if (spiaPermesso_->isHidden() == concesso) return;
    spiaPermesso_->setHidden(concesso);
    if (concesso && tendina_) {
        tendina_->close();
        tendina_.clear();
    }
}

void PCRolePickerRow::mostraSpiegazione() {
    if (tendina_) tendina_->close();
    auto contenuto = std::make_unique<PCPermessoTendinaController>([riga = QPointer(this)] {
        if (riga && riga->tendina_) riga->tendina_->close();
        Attuatore::apriImpostazioniAccessibilita();
    });
    tendina_ = Lockdown::Aiutante::condiviso().mostra(spiaPermesso_, std::move(contenuto));
}

void PCRolePickerRow::premutoComanda() {
    if (auto mac = macScelto(*elenco_, trovati_)) a_.motore->comanda(*mac);
}

void PCRolePickerRow::premutoStacca() {
    a_.motore->stacca(L10n::text("rolepicker.control.detached"));
}

} // namespace orvanto
