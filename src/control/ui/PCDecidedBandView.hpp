#pragma once

#include "control/ui/PCDecision.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace orvanto {

// The one-line band of the remembered answers: a shield, a title, how many
// peers are allowed and denied, their count pills and a manage button. It
// keeps no copy of the list; the host calls `update` with each new one.
class PCDecidedBandView : public QWidget {
  public:
    explicit PCDecidedBandView(QWidget* parent = nullptr);

    using QWidget::update;
    // Replaces the summary and the pills.
    void update(const std::vector<PCDecision>& decisions);

    // None means the text of "pc.decided.title"; shown at once.
    void setTitolo(std::optional<std::string> titolo);
    // The summary with no decision; none means the text of "pc.decided.empty".
    std::optional<std::string> testoVuoto;
    // (allowed, denied) → the summary of a non-empty list, in place of the
    // standard one.
    std::function<std::string(int, int)> riassunto;
    std::function<void()> onManage;

    QSize sizeHint() const override;

  private:
    QLabel* titleLabel_;
    QLabel* summary_;
    QHBoxLayout* pills_;
    QPushButton* manage_;
};

} // namespace orvanto
