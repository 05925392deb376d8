#pragma once

#include <QWidget>

namespace orvanto {

// A thin horizontal line between groups, in the separator colour of the
// appearance it is drawn in now.
class GDSeparatore final : public QWidget {
  public:
    explicit GDSeparatore(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

  protected:
    void paintEvent(QPaintEvent* evento) override;
    void changeEvent(QEvent* evento) override;
};

} // namespace orvanto
