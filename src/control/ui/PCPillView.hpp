#pragma once

#include <QWidget>

namespace orvanto {

class PCLabel;

// A small rounded label that shows a decision: green for allowed, red for
// denied, grey otherwise; fill and text recoloured on each palette change.
class PCPillView : public QWidget {
  public:
    enum class Kind { allowed, denied, neutral };

    PCPillView(const QString& text, Kind kind, QWidget* parent = nullptr);

    PCLabel* label() const { return label_; }
    Kind kind() const { return kind_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    PCLabel* label_;
    Kind kind_;
};

} // namespace orvanto
