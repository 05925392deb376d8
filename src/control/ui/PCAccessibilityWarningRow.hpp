#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace orvanto {

class DispatchTimer;
class PermessoAccessibilita;
class WorkQueue;

// The red row under the control window's status row while this computer
// cannot be commanded: a sign, why, and a button that explains what it
// takes. Every second while shown it asks the permission again and, once it
// is there, says so through `suConcesso`, for its window to hide it.
class PCAccessibilityWarningRow : public QWidget {
  public:
    PCAccessibilityWarningRow(PermessoAccessibilita& permesso, WorkQueue& principale, QWidget* parent = nullptr);
    ~PCAccessibilityWarningRow() override;

    // Run before the explanation opens; none by default.
    std::function<void()> onOpenSettings;
    std::function<void()> suConcesso;

    void openSettings();

    QLabel* testo() const { return testo_; }
    QPushButton* pulsante() const { return pulsante_; }

    // As tall as its wrapped lines at the width it has, the least height too:
    // the window's layout then makes room for them instead of squeezing the
    // rows below.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    PermessoAccessibilita& permesso_;
    QLabel* testo_;
    QPushButton* pulsante_;
    std::unique_ptr<DispatchTimer> poll_;
};

} // namespace orvanto
