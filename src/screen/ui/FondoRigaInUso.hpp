#pragma once

#include <QColor>
#include <QWidget>

namespace orvanto {

// The green background behind the row of the screen in use, stronger on
// dark palettes; recoloured on every palette change.
class FondoRigaInUso : public QWidget {
    Q_OBJECT

  public:
    explicit FondoRigaInUso(QWidget* parent = nullptr);

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void impostaColore();

    QColor colore_;
};

} // namespace orvanto
