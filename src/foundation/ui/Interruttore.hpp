#pragma once

#include <QAbstractButton>

namespace orvanto {

// A small on/off switch; Qt offers none. It toggles on a click and says so
// through clicked(); setChecked() from code changes it without that signal.
class Interruttore : public QAbstractButton {
    Q_OBJECT

  public:
    explicit Interruttore(QWidget* parent = nullptr);

    // A 26 × 15 track with room around it for the focus ring.
    QSize sizeHint() const override { return {26 + 2 * margine, 15 + 2 * margine}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int margine = 3;
};

} // namespace orvanto
