#include "app/ui/VoceFeedback.hpp"

#include "app/ChiusureGlobali.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"

#include <QAction>

namespace orvanto {

VoceFeedback::VoceFeedback(QObject* parent)
    : QObject(parent), voce_(new QAction(QString::fromStdString(L10n::text("menubar.feedback")), this)) {
    connect(voce_, &QAction::triggered, this, [this] { clic(); });
    Disponibilita::segna(*voce_, GDWindowController::disponibile);
}

VoceFeedback::~VoceFeedback() = default;

void VoceFeedback::clic() {
    if (apriGuidaSezioneGlobale) {
        apriGuidaSezioneGlobale(static_cast<int>(GDSection::feedback));
        return;
    }
    auto finestra = std::make_unique<GDWindowController>(GDSection::feedback, std::nullopt);
    finestra->showWindow();
    finestra_ = std::move(finestra);
}

} // namespace orvanto
