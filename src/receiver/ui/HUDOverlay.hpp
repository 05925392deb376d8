#pragma once

#include "receiver/HUDStats.hpp"
#include "receiver/ui/RiquadroHUD.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvanto {

// The receiver's statistics in the top-right corner of the received screen:
// hidden at first, shown and hidden by toggle(), refreshed every 0.5 s while
// shown from the provider the engine installs. Main thread only.
class HUDOverlay {
public:
    using Stats = HUDStats;

    HUDOverlay();
    ~HUDOverlay();
    HUDOverlay(const HUDOverlay&) = delete;
    HUDOverlay& operator=(const HUDOverlay&) = delete;

    // Builds the panel in `host`; the HUD drives only the newest one.
    void attach(QWidget* host);
    void toggle();
    void refresh();

    std::function<Stats()> statsProvider;

    bool visible() const { return visible_; }
    bool timerRunning() const { return updateTimer_ != nullptr; }
    const Stats& stats() const { return stats_; }
    RiquadroHUD* textField() const { return textField_; }

private:
    QPointer<RiquadroHUD> textField_;
    QPointer<QWidget> hostView_;
    bool visible_ = false;
    std::unique_ptr<QTimer> updateTimer_;
    Stats stats_;
    // False once the HUD is gone: a refresh posted before finds nothing.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

} // namespace orvanto
