#pragma once

#include <QPushButton>
#include <QString>

namespace orvanto {

// A borderless button with a soft rounded background that lights up under
// the pointer. Colours are resolved from the palette at every paint, so a
// switch between light and dark repaints it right.
class SoftButton : public QPushButton {
    Q_OBJECT

  public:
    explicit SoftButton(QWidget* parent = nullptr);

    bool isHovered() const { return isHovered_; }
    const QString& testo() const { return testo_; }
    void setTesto(const QString& testo);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void aggiornaTitolo();

    bool isHovered_ = false;
    QString testo_;
};

} // namespace orvanto
