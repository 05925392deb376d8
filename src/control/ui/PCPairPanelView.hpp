#pragma once

#include "control/ui/PCLabel.hpp"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QLabel;
class QPushButton;
class QSpacerItem;

namespace orvanto {

class PCDigitView;
class PCPulsanteBlocca;
class Rotella;

// The card of a first link between two computers: the six digits both sides
// compare and the answer. The host fills it and hears the answer through the
// callbacks; the panel knows nothing of requests or timers, and never hides
// itself or changes mode on a press. There is no default button: Return
// answers nothing, Escape only Deny (through the host's window, rispondiEsc),
// Space presses the focused button. Hosts focus Deny
// (answering) or Cancel (waiting) first. The digits cannot be copied: with
// clipboard sharing on, that would hand the code to the peer.
class PCPairPanelView : public QWidget {
  public:
    // This computer asked `otherMac` and waits for the answer given there.
    struct Waiting {
        std::string otherMac;
    };
    // A request came here from `otherMac` (when named) and the user here
    // answers.
    struct Answering {
        std::string otherMac;
    };
    using Mode = std::variant<Waiting, Answering>;

    explicit PCPairPanelView(QWidget* parent = nullptr);

    // Shows the first six characters of `code` (as the user sees them,
    // "0" for each one missing) and switches to `mode`. In waiting, Cancel
    // shows only when `onCancel` is set at this call.
    void configure(std::string_view code, const Mode& mode);
    // The seconds left before the request lapses (negative reads 0); none
    // hides the line. Kept across configurations.
    void showExpiry(std::optional<int> seconds);

    std::function<void()> onDeny;
    std::function<void()> onAllowOnce;
    std::function<void()> onAllowAlways;
    std::function<void()> onBlock;
    std::function<void()> onCancel;

    // Escape in the host window: while a request shows, it answers Deny
    // (true); otherwise it is left to the window (false).
    bool rispondiEsc();

    QPushButton* denyButton() const { return denyButton_; }
    QPushButton* onceButton() const { return onceButton_; }
    QPushButton* alwaysButton() const { return alwaysButton_; }
    PCPulsanteBlocca* blockButton() const { return blockButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    const std::array<PCDigitView*, 6>& digitViews() const { return digitViews_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPushButton* pulsante(const char* chiave, std::function<void()> PCPairPanelView::*callback);
    void distanzia();

    QWidget* digitsRow_;
    std::array<PCDigitView*, 6> digitViews_{};
    QWidget* buttons_;
    PCLabel* richiedente_;
    QPushButton* denyButton_;
    QPushButton* onceButton_;
    QPushButton* alwaysButton_;
    PCPulsanteBlocca* blockButton_;
    QPushButton* cancelButton_;
    Rotella* spinner_;
    QLabel* waitLabel_;
    QLabel* scadenza_;
    PCLabel* footnote_;
    // The content from top to bottom, each with the room that follows it
    // while it shows.
    std::vector<std::pair<QWidget*, int>> pila_;
    std::vector<QSpacerItem*> spazi_;
};

} // namespace orvanto
