#include "guide/ui/GDWindowController.hpp"

#include "foundation/ui/MostraDavanti.hpp"
#include "guide/GDAvvio.hpp"
#include "guide/ui/GDFinestraGuida.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace orvanto {
namespace {

std::unique_ptr<GDFinestraGuida> centrata() {
    auto finestra = std::make_unique<GDFinestraGuida>();
    if (const QScreen* schermo = QGuiApplication::primaryScreen()) {
        QRect riquadro = finestra->frameGeometry();
        riquadro.moveCenter(schermo->availableGeometry().center());
        finestra->move(riquadro.topLeft());
    }
    return finestra;
}

} // namespace

GDWindowController::GDWindowController() : finestra_(centrata()) {
    const GDAvvio::Decisione decisione = GDAvvio::decidi();
    if (decisione.mostrata)
        finestra_->mostraManuale(GDSection::firstConnection, std::nullopt);
    else
        finestra_->mostraMago(decisione.passo);
    finestra_->chiusa = [this] { onCloseUnaVolta(); };
}

GDWindowController::GDWindowController(GDSection section, std::optional<std::string> anchor)
    : finestra_(centrata()) {
    finestra_->mostraManuale(section, anchor);
    finestra_->chiusa = [this] { onCloseUnaVolta(); };
}

GDWindowController::GDWindowController(int step) : finestra_(centrata()) {
    finestra_->mostraMago(step);
    finestra_->chiusa = [this] { onCloseUnaVolta(); };
}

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

void GDWindowController::onCloseUnaVolta() {
    // A copy: the closure may release this controller.
    if (auto chiusura = onClose) chiusura();
}

} // namespace orvanto
