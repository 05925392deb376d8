#pragma once

#include "control/ui/PCLogTone.hpp"

#include <QTime>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>

class QLabel;
class QPushButton;
class QTextCursor;
class QTextEdit;
class QToolButton;

namespace orvanto {

class PCCardView;

// The collapsible activity log of the control window: a header with the
// chevron, title, line count, attention dot and clear button over a card
// holding the last lines, each stamped and coloured by its tone. It keeps
// the lines it shows and nothing else; the window feeds it and remembers
// whether it is open through `onToggle`.
class PCLogView : public QWidget {
  public:
    struct Line {
        QTime time;
        QString message;
        PCLogTone tone = PCLogTone::normal;
    };

    // As many lines as the engine keeps; older ones go.
    static constexpr std::size_t massimoRighe = 300;

    explicit PCLogView(QWidget* parent = nullptr);

    // One line of the engine's log. A line that begins with the engine's
    // "HH:mm:ss" stamp and two spaces keeps that time; any other line is
    // stamped now.
    void append(std::string_view text, PCLogTone tone);
    void setExpanded(bool expanded);
    void toggle();
    // Empties the lines; the open state and the attention dot stay.
    void clear();

    bool isExpanded() const { return isExpanded_; }
    const std::deque<Line>& lines() const { return lines_; }

    std::function<void(bool)> onToggle;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void rebuild();
    void aggiornaConto();
    void scrivi(QTextCursor& cursore, const Line& riga) const;

    bool isExpanded_ = false;
    std::deque<Line> lines_;
    bool didAutoExpandOnce_ = false;

    QToolButton* triangle_;
    QLabel* titleLabel_;
    QLabel* countLabel_;
    QPushButton* clearButton_;
    QWidget* redDot_;
    PCCardView* bg_;
    QTextEdit* text_;
};

} // namespace orvanto
