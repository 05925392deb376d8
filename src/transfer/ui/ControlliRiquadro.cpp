#include "transfer/ui/ControlliRiquadro.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

// One pop-up: its items in order, the value each stands for, and what
// stands in for a selection or a stored value outside them.
template <class Valore> struct Voci {
    std::vector<std::pair<const char*, Valore>> voci;
    Valore fuoriElenco;
    int indiceFuoriElenco;

    Valore valore(int indice) const {
        if (indice < 0 || indice >= static_cast<int>(voci.size())) return fuoriElenco;
        return voci[static_cast<std::size_t>(indice)].second;
    }
    int indice(Valore valore) const {
        for (std::size_t i = 0; i < voci.size(); ++i)
            if (voci[i].second == valore) return static_cast<int>(i);
        return indiceFuoriElenco;
    }
};

const Voci<ModoWidget> vociModo{
    {{"ft.corner.mode.hotcorner", ModoWidget::angolo}, {"ft.corner.mode.always", ModoWidget::sempre}},
    ModoWidget::angolo,
    0};
const Voci<AngoloWidget> vociAngolo{{{"ft.corner.pos.bottomLeft", AngoloWidget::bassoSinistra},
                                     {"ft.corner.pos.bottomRight", AngoloWidget::bassoDestra},
                                     {"ft.corner.pos.topLeft", AngoloWidget::altoSinistra},
                                     {"ft.corner.pos.topRight", AngoloWidget::altoDestra}},
                                    AngoloWidget::bassoDestra,
                                    0};
const Voci<MisuraWidget> vociMisura{{{"ft.corner.size.small", MisuraWidget::piccolo},
                                     {"ft.corner.size.medium", MisuraWidget::medio},
                                     {"ft.corner.size.large", MisuraWidget::grande}},
                                    MisuraWidget::medio,
                                    1};

constexpr double alfaInattiva = 0.45;

template <class Valore> QComboBox* tendina(const char* chiaveNome, const Voci<Valore>& voci) {
    auto* popup = new QComboBox;
    popup->setFont(Caratteri::sistema(11.5));
    popup->setAccessibleName(testoVisteFT(chiaveNome));
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& [chiave, valore] : voci.voci)
        popup->addItem(testoVisteFT(chiave));
    return popup;
}

} // namespace

ControlliRiquadro::ControlliRiquadro(const QFont& carattere, int spaziatura, QWidget* parent)
    : QWidget(parent), acceso_(new QCheckBox(testoVisteFT("ft.corner.enable"))),
      modo_(tendina("ft.corner.mode.a11y", vociModo)), angolo_(tendina("ft.corner.pos.a11y", vociAngolo)),
      misura_(tendina("ft.corner.size.a11y", vociMisura)) {
    acceso_->setFont(carattere);
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(spaziatura);
    for (QWidget* controllo : std::initializer_list<QWidget*>{acceso_, modo_, angolo_, misura_})
        fila->addWidget(controllo);
    carica();
    connect(acceso_, &QCheckBox::toggled, this, [this] {
        if (suCambio) suCambio();
    });
    for (QComboBox* popup : {modo_, angolo_, misura_})
        connect(popup, &QComboBox::activated, this, [this] {
            if (suCambio) suCambio();
        });
}

void ControlliRiquadro::carica() {
    const QSignalBlocker a(acceso_), b(modo_), c(angolo_), d(misura_);
    acceso_->setChecked(Preferenze::widgetAcceso());
    modo_->setCurrentIndex(vociModo.indice(Preferenze::widgetModo()));
    angolo_->setCurrentIndex(vociAngolo.indice(Preferenze::widgetAngolo()));
    misura_->setCurrentIndex(vociMisura.indice(Preferenze::widgetMisura()));
}

void ControlliRiquadro::salva() const {
    Preferenze::impostaWidgetAcceso(acceso_->isChecked());
    Preferenze::impostaWidgetModo(vociModo.valore(modo_->currentIndex()));
    Preferenze::impostaWidgetAngolo(vociAngolo.valore(angolo_->currentIndex()));
    Preferenze::impostaWidgetMisura(vociMisura.valore(misura_->currentIndex()));
}

void ControlliRiquadro::regola(bool attiva) {
    auto* velo = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    velo->setOpacity(attiva ? 1.0 : alfaInattiva);
    // Drawn through the effect only while it dims: a full-alpha row draws as it is.
    velo->setEnabled(!attiva);
    const bool acceso = attiva && Preferenze::widgetAcceso();
    acceso_->setEnabled(attiva);
    modo_->setEnabled(acceso);
    misura_->setEnabled(acceso);
    angolo_->setEnabled(acceso && Preferenze::widgetModo() == ModoWidget::angolo);
}

} // namespace orvanto
