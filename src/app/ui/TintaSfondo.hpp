#pragma once

#include <QColor>
#include <QWidget>

class QPalette;

namespace orvanto {

// The start window's background: one named colour ("sfondoRolePicker") with
// a light and a dark variant, chosen by the palette it is painted with.
class TintaSfondo : public QWidget {
    Q_OBJECT

  public:
    explicit TintaSfondo(QWidget* parent = nullptr);

    static QColor colore(const QPalette& palette);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanto
