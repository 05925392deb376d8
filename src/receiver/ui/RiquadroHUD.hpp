#pragma once

#include "receiver/HUDStats.hpp"

#include <QString>
#include <QWidget>

namespace orvanto {

// The HUD as drawn: a frame titled "Orvanto HUD" around a grid of names and
// values whose columns keep their width whatever the figures (a value too
// long is cut, never drawn over the frame), and the hint below it. Empty
// until its first figures.
class RiquadroHUD final : public QWidget {
public:
    explicit RiquadroHUD(QWidget* parent);

    void mostra(const HUDStats& stats, const QString& hint);
    // What it shows, as lines of text (also its accessible description).
    QString text() const { return testo_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Misure;
    Misure misure() const;

    HUDStats stats_;
    QString hint_;
    QString testo_;
};

} // namespace orvanto
