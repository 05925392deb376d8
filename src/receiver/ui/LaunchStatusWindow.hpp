#pragma once

#include "receiver/DiagnosticResult.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace orvanto {

class Nuvoletta;

// The receiver's self-check window: one row per check with its state,
// finding and advice, then a summary, Retry and (outside the receiver-only
// edition) Back. Closing it leaves receiver mode through onExitMode and
// keeps the window; without a handler it quits. It also owns the
// stay-awake setting. Main thread only.
class LaunchStatusWindow final : public QWidget {
public:
    struct Riga {
        std::string id;
        QLabel* icon;
        QProgressBar* spinner;
        QLabel* title;
        QLabel* detail;
        QLabel* remediation;
        QPushButton* infoButton;
    };

    static constexpr std::string_view preventStandbyKey = "receiver.preventStandby";
    static bool preventStandbyEnabled();

    explicit LaunchStatusWindow(bool tindro);

    std::function<void()> onDiagnosticsRetry;
    std::function<void()> onDiagnosticsBack;
    std::function<void()> onExitMode;

    void prepareDiagnostics(const std::vector<DiagnosticResult>& results);
    void showDiagnostics();
    void updateDiagnostic(int index, const DiagnosticResult& result);
    void finishDiagnostics(const QString& title, const QString& body, bool healthy);
    void fitToContent();

    const std::vector<Riga>& diagnosticsRows() const { return diagnosticsRows_; }
    QLabel* summaryLabel() const { return diagnosticsSummaryLabel_; }
    QPushButton* retryButton() const { return diagnosticsRetryButton_; }
    QPushButton* backButton() const { return diagnosticsBackButton_; }
    QWidget* activePopover() const { return activePopover_; }
    bool summaryHealthy() const { return sano_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void diagnosticInfoButtonClicked(QPushButton* sender);

    QWidget* diagnosticsView_;
    QVBoxLayout* diagnosticsRowsStack_;
    std::vector<Riga> diagnosticsRows_;
    QLabel* diagnosticsSummaryLabel_;
    QPushButton* diagnosticsRetryButton_;
    QPushButton* diagnosticsBackButton_;
    QPointer<QWidget> activePopover_;
    bool sano_ = false;
};

} // namespace orvanto
