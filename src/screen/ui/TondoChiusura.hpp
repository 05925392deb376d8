#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orvanto {

// A round, borderless close button with a cross, lit while the pointer is
// over it. It has no size of its own: the window gives it one.
class TondoChiusura : public QAbstractButton {
public:
    struct Fondo {
        QColor riposo;
        QColor sopra;
    };

    explicit TondoChiusura(QWidget* parent = nullptr);

    const Fondo& fondo() const { return fondo_; }
    void setFondo(const Fondo& fondo);
    bool sopra() const { return sopra_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A disc hidden under the pointer gets no leave: it would come back lit.
    void hideEvent(QHideEvent* event) override;

private:
    void illumina(bool sopra);

    bool sopra_ = false;
    Fondo fondo_{QColor(255, 255, 255, qRound(0.12 * 255)), QColor(255, 255, 255, qRound(0.2 * 255))};
};

} // namespace orvanto
