#pragma once

#include <QPushButton>

#include <functional>

class QShortcut;

namespace orvanto {

// A window's default button where the window is no dialog: Return or Enter
// anywhere in its window presses it while it shows and is enabled, but not
// while the focus is in a field the user types in (a line, a text or a
// plain-text edit), which keeps its Return.
class GDPulsanteInvio final : public QPushButton {
  public:
    GDPulsanteInvio(const QString& titolo, std::function<void()> azione, QWidget* parent = nullptr);

  private:
    void aggiorna();

    QShortcut* scorciatoia_;
};

} // namespace orvanto
