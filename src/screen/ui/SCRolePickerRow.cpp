#include "screen/ui/SCRolePickerRow.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "screen/ui/ImpostazioniSchermo.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanto {
namespace {

QString testo(std::string_view chiave) {
    return QString::fromStdString(L10n::text(chiave));
}

// The feature's icon in the screen features' own tint, which no named
// colour holds: drawn again whenever the palette changes.
class IconaSchermo : public QLabel {
  public:
    IconaSchermo() {
        setFixedSize(28, 24);
        setAlignment(Qt::AlignCenter);
        setAccessibleName(testo("sc.fascia.titolo"));
        disegna();
    }

  protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) disegna();
    }

  private:
    void disegna() {
        QPalette tinta = palette();
        tinta.setColor(QPalette::WindowText, coloreIconaSchermo(palette()));
        setPixmap(Tinta::immagine(Simbolo{"rectangle.on.rectangle", 24, QFont::Normal, Colori::etichetta, {}}, tinta,
                                  devicePixelRatioF()));
    }
};

} // namespace

SCRolePickerRow::SCRolePickerRow()
    : info_(new PulsanteInfo("sc.fascia.info.titolo", "sc.fascia.info.corpo", "rectangle.on.rectangle")),
      ingranaggio_(new PulsanteSimbolo(Simbolo{"gearshape", 15, QFont::Normal, Colori::etichettaSecondaria,
                                               testo("sc.fascia.impostazioni")},
                                       testo("sc.fascia.impostazioni"))) {
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(makeLabel(testo("sc.fascia.titolo"), Caratteri::sistema(15, QFont::DemiBold), Colori::etichetta));
    testi->addWidget(makeLabel(testo("sc.fascia.sottotitolo"), Caratteri::sistema(12), Colori::etichettaSecondaria));
    connect(ingranaggio_, &QPushButton::clicked, this, [this] { apriImpostazioni(); });

    auto* testata = new QHBoxLayout;
    testata->setSpacing(0);
    testata->addWidget(new IconaSchermo);
    testata->addSpacing(12);
    testata->addLayout(testi, 1);
    testata->addSpacing(12);
    testata->addWidget(info_);
    testata->addSpacing(12);
    testata->addWidget(ingranaggio_);

    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(16, 16, 16, 12);
    pila->setSpacing(0);
    pila->addLayout(testata);
}

void SCRolePickerRow::apriImpostazioni() {
    ImpostazioniSchermo::apri();
}

} // namespace orvanto
