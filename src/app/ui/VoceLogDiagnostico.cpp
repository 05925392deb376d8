#include "app/ui/VoceLogDiagnostico.hpp"

#include "foundation/ui/Disponibilita.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"

#include <QAction>

namespace orvanto {

VoceLogDiagnostico::VoceLogDiagnostico(DiagnosticsLogger& logger, QObject* parent)
    : QObject(parent), logger_(logger),
      voce_(new QAction(QString::fromStdString(L10n::text("diagnostics_panel.switch_label")), this)),
      cartella_(new QAction(QString::fromStdString(L10n::text("diagnostics_panel.button.open_logs_dir")), this)) {
    voce_->setCheckable(true);
    // The check mark follows the logger, never the click itself.
    connect(voce_, &QAction::triggered, this, [this] { clic(); });
    connect(cartella_, &QAction::triggered, this, [this] { apriCartella(); });
    Disponibilita::segna(*voce_, DiagnosticsLogger::disponibile);
    Disponibilita::segna(*cartella_, DiagnosticsLogger::disponibile);
    aggiorna();
}

void VoceLogDiagnostico::aggiorna() { voce_->setChecked(logger_.isActive()); }

void VoceLogDiagnostico::clic() {
    if (logger_.isActive()) {
        logger_.ferma();
    } else {
        logger_.avvia();
    }
    aggiorna();
}

void VoceLogDiagnostico::apriCartella() { logger_.apriCartellaLog(); }

} // namespace orvanto
