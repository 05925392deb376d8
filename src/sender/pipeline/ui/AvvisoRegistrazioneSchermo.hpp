#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace orvanto {

// A small red-tinted band that says a permission is missing, with a button
// that asks for it, and that checks once a second (while visible) whether
// it has been granted. Its owner places it, and hides or removes it when
// told through suConcesso.
class AvvisoRegistrazioneSchermo : public QWidget {
public:
    // `chiaveTesto` is a template whose one placeholder takes the phrase of
    // `chiaveGrassetto`, set in semibold. `centrato`: one band of fixed
    // height with everything centred; otherwise top-aligned, growing with
    // the text.
    explicit AvvisoRegistrazioneSchermo(const std::string& chiaveTesto = "launchwindow.screenrec.warning",
                                        const std::string& chiaveGrassetto = "launchwindow.screenrec.warning.bold",
                                        bool centrato = false, std::function<bool()> concesso = {},
                                        QWidget* parent = nullptr);

    std::function<void()> suConcesso;

    // The button's action: asks the system for the screen permission.
    void apriImpostazioni();

    QLabel& testo() const { return *testo_; }
    const QTimer& controllo() const { return controllo_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void tingiIcona();

    QLabel* testo_;
    QLabel* icona_;
    // The symbol as drawn, before its tint.
    QImage simbolo_;
    QTimer controllo_;
    std::function<bool()> concesso_;
};

} // namespace orvanto
