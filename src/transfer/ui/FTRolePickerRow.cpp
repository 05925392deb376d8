#include "transfer/ui/FTRolePickerRow.hpp"

#include "control/ui/ImpaginaRigaRuolo.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <cstdint>
#include <utility>

namespace orvanto {
namespace {

using Caso = FTStatusRowView::State::Caso;

struct VoceStato {
    Colori::Ruolo tinta;
    QString testo;
};

VoceStato voceDi(const FTStatusRowView::State& stato) {
    const std::string soggetto = Testo::perMostrare(stato.soggetto);
    switch (stato.caso) {
    case Caso::waiting:
        return {FTColor::accent, testoVisteFT("rolepicker.transfer.state.waiting", {stato.trasporto})};
    case Caso::connected:
        return {FTColor::good,
                testoVisteFT("rolepicker.transfer.state.connected", {soggetto, stato.trasporto})};
    case Caso::reconnecting:
        return {FTColor::warning, testoVisteFT("rolepicker.transfer.state.reconnecting", {soggetto})};
    case Caso::refused:
        return {FTColor::warning, testoVisteFT("ft.status.refused.title", {soggetto})};
    case Caso::off:
        break;
    case Caso::noCable:
        return {FTColor::bad, testoVisteFT("ft.status.nocable.title")};
    case Caso::blocked:
        return {FTColor::warning, testoVisteFT("ft.status.blocked.title")};
    case Caso::sospeso:
        return {FTColor::secondaryText, testoVisteFT("ft.status.paused.title")};
    }
    return {FTColor::tertiaryText, testoVisteFT("ft.status.off")};
}

} // namespace

FTRolePickerRow::FTRolePickerRow() : FTRolePickerRow(MotoreTrasferimento::condiviso().shared_from_this()) {}

FTRolePickerRow::FTRolePickerRow(std::shared_ptr<MotoreTrasferimento> motore)
    : motore_(std::move(motore)),
      ingranaggio_(new PulsanteSimbolo(Simbolo{"gearshape", 15, QFont::Normal, Colori::etichettaSecondaria,
                                               testoVisteFT("rolepicker.transfer.settings")},
                                       testoVisteFT("rolepicker.transfer.settings"))),
      info_(new PulsanteInfo("rolepicker.transfer.info.title", "rolepicker.transfer.info.body",
                             "square.and.arrow.down")),
      pallino_(new PCRolePickerDot),
      statoTesto_(makeLabel({}, Caratteri::sistema(11.5), Colori::etichettaSecondaria)),
      elenco_(new QComboBox),
      chiaveOsservatore_("rolepicker-ft-" +
                         std::to_string(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)))) {
    connect(ingranaggio_, &QPushButton::clicked, this, [this] { apriFinestra(); });

    pallino_->setFixedSize(8, 8);
    // Gives way to the pop-up, on a second line where it must; its tooltip
    // holds it too.
    statoTesto_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    statoTesto_->setWordWrap(true);
    statoTesto_->setIntero(true);
    const QString etichettaTendina = testoVisteFT("ft.target.label");
    elenco_->setFont(Caratteri::sistema(11.5));
    elenco_->setMinimumWidth(150);
    elenco_->setAccessibleName(etichettaTendina);
    connect(elenco_, &QComboBox::activated, this, [this] { sceltoMac(); });

    auto* stato = new QHBoxLayout;
    stato->setSpacing(7);
    stato->addWidget(pallino_);
    stato->addWidget(statoTesto_, 1);
    auto* etichetta = new QLabel(etichettaTendina);
    etichetta->setFont(Caratteri::sistema(11.5));
    Tinta::testo(etichetta, Colori::etichettaSecondaria);
    stato->addWidget(etichetta);
    stato->addWidget(elenco_);

    impaginaRigaRuolo(*this, "square.and.arrow.down", testoVisteFT("rolepicker.transfer.title"),
                      testoVisteFT("rolepicker.transfer.subtitle"), {info_, ingranaggio_}, stato)
        ->setWordWrap(true);

    motore_->suCambiamento[chiaveOsservatore_] = [riga = QPointer(this)] {
        if (riga) riga->aggiorna();
    };
    aggiorna();
}

FTRolePickerRow::~FTRolePickerRow() {
    motore_->suCambiamento.erase(chiaveOsservatore_);
}

void FTRolePickerRow::aggiorna() {
    const MotoreTrasferimento::Dispositivi d = motore_->dispositivi();
    serviziInTendina_ =
        FTTransferWindowController::riempiTendina(*elenco_, d.elenco, d.scelto, d.sceltaPossibile);
    const VoceStato a = voceDi(motore_->stato());
    pallino_->setTinta(a.tinta);
    statoTesto_->setText(a.testo);
    statoTesto_->setToolTip(a.testo);
}

void FTRolePickerRow::sceltoMac() {
    const int indice = elenco_->currentIndex();
    if (indice < 0 || indice >= static_cast<int>(serviziInTendina_.size())) return;
    const std::string& servizio = serviziInTendina_[static_cast<std::size_t>(indice)];
    if (!servizio.empty()) motore_->scegli(servizio);
}

void FTRolePickerRow::apriFinestra() {
    FTTransferWindowController::mostra();
}

} // namespace orvanto
