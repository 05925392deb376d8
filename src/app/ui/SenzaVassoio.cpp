#include "app/ui/SenzaVassoio.hpp"

#include "app/ui/MenuApp.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/ChiusuraPropria.hpp"
#include "platform/log/Log.hpp"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace orvanto {

SenzaVassoio::SenzaVassoio(Azioni azioni) : azioni_(std::move(azioni)) {}

bool SenzaVassoio::eventFilter(QObject* watched, QEvent* event) {
    // Only a close the user asks for: windows the application hides while
    // it moves from one to the next leave nothing shown for a moment, and a
    // window that closes on its own (the receiver's screen after its session)
    // is no wish to quit.
    if (event->type() == QEvent::Close && watched->isWidgetType() && !siChiudeDaSola(*watched) &&
        MenuApp::finestraDellApplicazione(*static_cast<QWidget*>(watched)))
        // Once the window has handled it: it may refuse, or hide instead.
        QMetaObject::invokeMethod(this, [this] { dopoChiusura(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void SenzaVassoio::dopoChiusura() {
    if (uscendo_ || azioni_.vassoio()) return;
    const auto widgets = QApplication::topLevelWidgets();
    const bool unaMostrata = std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
        return w->isVisible() && MenuApp::finestraDellApplicazione(*w);
    });
    if (unaMostrata) return;
    uscendo_ = true;
    Log::line("Orvanto", "🪟 Nessuna area per l'icona e nessuna finestra aperta → Orvanto esce");
    azioni_.avvisa(L10n::text("statusbar.no_tray.title"), L10n::text("statusbar.no_tray.body"));
    azioni_.esci();
}

} // namespace orvanto
