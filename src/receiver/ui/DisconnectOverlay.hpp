#pragma once

#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;

namespace orvanto {

// A dimmed cover over the received screen with a centred card: icon, title,
// subtitle, a spinner and one button. Built in its connection-lost look, it
// can be switched once into a failure look (orange warning triangle,
// wrapping texts, no spinner, the caller's button title). Fades in and out
// in 0.3 s. Main thread only.
class DisconnectOverlay final : public QWidget {
public:
    explicit DisconnectOverlay(QWidget* parent = nullptr);

    void show();
    void hide();
    void showFailure(const QString& title, const QString& message, const QString& buttonTitle);

    std::function<void()> onReconnectRequested;

    bool isShown() const { return visible_; }
    double opacita() const;
    QWidget* card() const { return card_; }
    QPushButton* button() const { return reconnectButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }
    QWidget* spinner() const { return spinnerView_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reconnectClicked();
    void seguiPalette();
    void dimensionaCard();

    QWidget* card_;
    QLabel* iconView_;
    QLabel* titleLabel_;
    QLabel* subtitleLabel_;
    QWidget* spinnerView_;
    QPushButton* reconnectButton_;
    QGraphicsOpacityEffect* effetto_;
    QPropertyAnimation* animazione_;
    bool visible_ = false;
    bool fallimento_ = false;
};

} // namespace orvanto
