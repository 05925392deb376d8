#pragma once

#include "foundation/ui/Colori.hpp"

#include <QLabel>

class QFont;

namespace orvanto {

// A plain-text label of the pairing and control windows. On one line (as
// made) it shows its text elided at the tail when narrower than the text,
// which QLabel does not do, and may be squeezed that far; with word wrap on
// it is a QLabel as usual. `text()` always holds the whole text, and so does
// the accessible name.
class PCLabel : public QLabel {
  public:
    explicit PCLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Wrapped, its lines at the width it will have: never wider than its maximum.
    int heightForWidth(int width) const override;
    // A text of ours that must read whole is never squeezed: on one line
    // it keeps its width, wrapped it keeps the height of all its lines at
    // the width it has; the window around it grows instead.
    void setIntero(bool intero);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool intero_ = false;
};

// A new one-line label with that text, font and text colour; the colour
// follows the label's palette.
PCLabel* makeLabel(const QString& text, const QFont& font, Colori::Ruolo colore, QWidget* parent = nullptr);

} // namespace orvanto
