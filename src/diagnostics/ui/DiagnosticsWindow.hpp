#pragma once

#include "diagnostics/ArchivioLog.hpp"

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QTimer;

namespace orvanto {

class DiagnosticsLogger;
class Interruttore;
class WorkQueue;

// The small panel that switches the diagnostic capture and shows where its
// log is, how large it has grown and for how long it has run.
class DiagnosticsWindow final : public QWidget {
  public:
    using Adesso = std::function<ArchivioLog::Istante()>;

    // `coda` runs the copy action's delayed restore; `adesso` is the time
    // the duration counts up to.
    DiagnosticsWindow(DiagnosticsLogger& logger, WorkQueue& coda, Adesso adesso);

    // Every label and the switch again, from the logger.
    void refresh();

    static std::string formatSize(std::int64_t bytes);

    Interruttore* statusSwitch() const { return statusSwitch_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* pathLabel() const { return pathLabel_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }

    void toggleDiagnostics();
    void copyPath();

  private:
    void buildLayout();

    DiagnosticsLogger& logger_;
    WorkQueue& coda_;
    Adesso adesso_;
    Interruttore* statusSwitch_;
    QLabel* statusLabel_;
    QLabel* pathLabel_;
    QLabel* sizeLabel_;
    QLabel* durationLabel_;
    QTimer* refreshTimer_ = nullptr;
};

// A path shown whole to the accessibility bus and cut in the middle on screen.
class EtichettaPercorso final : public QLabel {
  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanto
