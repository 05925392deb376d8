#pragma once

#include <QAbstractButton>

namespace orvanto {

// A small on/off switch; Qt offers none. It toggles on a click and says so
// through clicked(); setChecked() from code changes it without that signal.
class Interruttore : public QAbstractButton {
    Q_OBJECT

  public:
    explicit Interruttore(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {26, 15}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanto
