#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace orvanto {

// One box of the six-digit confirmation code. Its accessible name is the
// digit it shows, so that a screen reader reads the code box by box.
class PCDigitView : public QWidget {
  public:
    explicit PCDigitView(QWidget* parent = nullptr);

    const QString& digit() const { return digit_; }
    void setDigit(const QString& digit);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString digit_;
    QLabel* label_;
};

} // namespace orvanto
