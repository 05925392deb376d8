#pragma once

#include "foundation/ui/LockdownTendina.hpp"

#include <QPointer>
#include <memory>

class QWidget;

namespace orvanto::Lockdown {

// The one holder of the explanatory popovers of the whole application, so
// that at most one of them is on screen: each new one closes the last.
class Aiutante {
  public:
    static Aiutante& condiviso();

    // Shows the content in a popover under the anchor, which closes on a
    // click anywhere else; the popover, for its presenter to close it.
    QPointer<QWidget> mostra(QWidget* ancora, std::unique_ptr<Tendina> contenuto);
    // A padlock was pressed: its own texts and tint; any other sender gets
    // the Lockdown explanation.
    void premuto(QWidget* mittente);
    // The banner's info button was pressed.
    void premutaInfo(QWidget* mittente);

    // The popover opened last while it is still open; null otherwise.
    QWidget* tendina() const { return tendina_; }

  private:
    Aiutante() = default;

    QPointer<QWidget> tendina_;
};

} // namespace orvanto::Lockdown
