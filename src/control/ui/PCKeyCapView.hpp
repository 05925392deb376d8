#pragma once

#include <QWidget>

namespace orvanto {

class PCLabel;

// A key cap such as "Ctrl+Alt+Super": the text in the fixed-pitch font on a
// faint rounded fill with a separator edge. Its size follows the text.
class PCKeyCapView : public QWidget {
  public:
    explicit PCKeyCapView(const QString& text, double size = 11.5, QWidget* parent = nullptr);

    PCLabel* label() const { return label_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PCLabel* label_;
};

} // namespace orvanto
