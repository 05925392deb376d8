#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <variant>

class QProgressBar;
class QPushButton;

namespace orvanto {

class PCLabel;

// The thin row under a column of the transfer window: a transfer's bar and
// its stop button, a line of figures, or a quiet idle text. It knows nothing
// of transfers: it shows the last content given and reports the button.
class FTProgressStrip : public QWidget {
  public:
    // The share done, 0 to 1; outside it the bar shows empty or full.
    struct Sending {
        double fraction = 0;
    };
    // Already formatted by the caller; `queued` items wait.
    struct Detail {
        std::string sent;
        std::string total;
        int queued = 0;
    };
    struct IdleLeft {};
    struct IdleRight {};
    using Content = std::variant<Sending, Detail, IdleLeft, IdleRight>;

    // The bar's range: a fraction in thousandths.
    static constexpr int barMaximum = 1000;

    explicit FTProgressStrip(QWidget* parent = nullptr);

    // Shows `content` alone: nothing of the one before stays, save the
    // bar's value while it is hidden.
    void mostra(const Content& content);

    // Run when the stop button is pressed.
    std::function<void()> onStop;

    PCLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* stop() const { return stop_; }

    QSize sizeHint() const override;

  private:
    void stopTapped();

    PCLabel* label_;
    QProgressBar* bar_;
    QPushButton* stop_;
};

} // namespace orvanto
