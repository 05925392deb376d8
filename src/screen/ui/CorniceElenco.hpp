#pragma once

#include <QColor>
#include <QWidget>

namespace orvanto {

// The rounded frame around a list of rows. Its colours are resolved for the
// palette it sees, at creation and on every palette change.
class CorniceElenco : public QWidget {
    Q_OBJECT

  public:
    explicit CorniceElenco(QWidget* parent = nullptr);

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void impostaColori();

    QColor sfondo_;
    QColor bordo_;
};

} // namespace orvanto
