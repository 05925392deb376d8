#pragma once

// Test helpers: the popover that the shared helper keeps open, if any.
#include "foundation/ui/LockdownAiutante.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace orvanto::TendinaAperta {

// The content of the open popover, or none.
inline Lockdown::Tendina* contenuto() {
    QWidget* tendina = Lockdown::Aiutante::condiviso().tendina();
    return tendina ? tendina->findChild<Lockdown::Tendina*>() : nullptr;
}

// Closes the open popover and lets Qt delete it, so the next test starts with none.
inline void chiudi() {
    if (QWidget* aperta = Lockdown::Aiutante::condiviso().tendina()) aperta->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace orvanto::TendinaAperta
