#pragma once

#include <QWidget>

class QVBoxLayout;

namespace orvanto {

// The rounded box around one group of a device window's settings, drawn for
// the palette it sees.
class SCRiquadro : public QWidget {
    Q_OBJECT

  public:
    explicit SCRiquadro(QWidget* parent = nullptr);

    QWidget* contenuto() const { return contenuto_; }
    // Replaces the content, 14 points inside every edge; the previous one is
    // removed and deleted.
    void setContenuto(QWidget* contenuto);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
    QWidget* contenuto_ = nullptr;
};

} // namespace orvanto
