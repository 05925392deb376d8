#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QFont;

namespace orvanto {

// The send widget's four settings in a row, as the transfer window and the
// quick picker show them: the switch, then mode, corner and size. They show
// and store the remembered values, and are dimmed while transfer is not on.
class ControlliRiquadro final : public QWidget {
  public:
    // `carattere`: the switch's font; `spaziatura`: between the controls.
    ControlliRiquadro(const QFont& carattere, int spaziatura, QWidget* parent = nullptr);

    QCheckBox* acceso() const { return acceso_; }
    QComboBox* modo() const { return modo_; }
    QComboBox* angolo() const { return angolo_; }
    QComboBox* misura() const { return misura_; }

    // Shows the stored values, without running `suCambio`.
    void carica();
    // Stores the values shown; a pop-up with no item of its own stores the
    // value that stands in for one.
    void salva() const;
    // With `attiva` (transfer on and not paused) the switch is enabled, and
    // the others as the stored values allow; without it all are dimmed.
    void regola(bool attiva);

    // Run when the user changes any of the four.
    std::function<void()> suCambio;

  private:
    QCheckBox* acceso_;
    QComboBox* modo_;
    QComboBox* angolo_;
    QComboBox* misura_;
};

} // namespace orvanto
