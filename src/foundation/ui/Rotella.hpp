#pragma once

#include <QTimer>
#include <QWidget>

namespace orvanto {

// A small spinning progress indicator, shown only while it spins.
class Rotella : public QWidget {
    Q_OBJECT

  public:
    explicit Rotella(QWidget* parent = nullptr);

    void avvia();
    void ferma();
    bool gira() const { return timer_.isActive(); }

    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer timer_;
    int passo_ = 0;
};

} // namespace orvanto
