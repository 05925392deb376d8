#include "guide/ui/GDWindowController.hpp"

#include "foundation/ui/MostraDavanti.hpp"
#include "guide/GDAvvio.hpp"
#include "guide/ui/GDFinestraGuida.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace orvanto {

std::unique_ptr<GDFinestraGuida> GDWindowController::nuovaFinestra() {
    auto finestra = std::make_unique<GDFinestraGuida>();
    if (const QScreen* schermo = QGuiApplication::primaryScreen()) {
        QRect riquadro = finestra->frameGeometry();
        riquadro.moveCenter(schermo->availableGeometry().center());
        finestra->move(riquadro.topLeft());
    }
    finestra->chiusa = [this] {
        // A copy: the closure may release this controller.
        if (auto chiusura = onClose) chiusura();
    };
    return finestra;
}

GDWindowController::GDWindowController() : finestra_(nuovaFinestra()) {
    const GDAvvio::Decisione decisione = GDAvvio::decidi();
    if (decisione.mostrata)
        finestra_->mostraManuale(GDSection::firstConnection, std::nullopt);
    else
        finestra_->mostraMago(decisione.passo);
}

GDWindowController::GDWindowController(GDSection section, std::optional<std::string> anchor)
    : finestra_(nuovaFinestra()) {
    finestra_->mostraManuale(section, anchor);
}

GDWindowController::GDWindowController(int step) : finestra_(nuovaFinestra()) { finestra_->mostraMago(step); }

GDWindowController::~GDWindowController() {
    // Going with its owner is no close the owner waits for.
    finestra_->chiusa = nullptr;
}

void GDWindowController::showWindow() {
    mostraDavanti(*finestra_);
}

void GDWindowController::showSection(GDSection section, std::optional<std::string> anchor) {
    finestra_->mostraManuale(section, anchor);
}

void GDWindowController::close() { finestra_->close(); }

QWidget& GDWindowController::window() { return *finestra_; }

} // namespace orvanto
