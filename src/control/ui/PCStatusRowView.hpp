#pragma once

#include "control/ui/PCEdge.hpp"
#include "foundation/L10n.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QHBoxLayout;
class QPushButton;

namespace orvanto {

class PCIndicatorView;
class PCKeyCapView;
class PCLabel;
class RigaAllungabile;

// The control window's first row: what mouse-and-keyboard sharing is doing,
// at a glance. An indicator, a small role line over the subject line, and on
// the right a hint, a counter of commands, a key cap and a button as the
// state needs. Its owner applies a state whenever the engine's changes; every
// state starts from the same blank, so none leaves a trace in the next. The
// row grows through its grip to show long texts whole.
class PCStatusRowView : public QWidget {
  public:
    struct Searching {
        std::string transport;
    };
    struct Pairing {
        std::string subject;
    };
    struct Found {
        int count = 0;
        std::string transport;
    };
    // `guasto`, in Controlling and Obeying: why the session's input does
    // not work, shown in place of the hint.
    struct Controlling {
        std::string subject;
        PCEdge edge = PCEdge::right;
        std::optional<std::string> guasto;
    };
    struct ControlAway {
        std::string subject;
    };
    struct Obeying {
        std::string subject;
        long long received = 0;
        long long executed = 0;
        std::optional<std::string> vista;
        std::optional<std::string> guasto;
    };
    struct Off {};
    struct NoCable {};
    using State = std::variant<Searching, Pairing, Found, Controlling, ControlAway, Obeying, Off, NoCable>;

    explicit PCStatusRowView(QWidget* parent = nullptr);
    ~PCStatusRowView() override;

    // The link in use, shown after the role text; set before applying a state.
    std::optional<std::string> trasportoInUso;

    // Run when the button is pressed; what it does is the owner's.
    std::function<void()> onAction;
    // The localised format of a key filled with the arguments, none when the
    // tables do not translate the key: the screen view's lookup, which the
    // "watching" hint shows only when it answers.
    std::function<std::optional<std::string>(std::string_view, const L10n::Arguments&)> testoSeTradotto;

    void apply(const State& state);

    void setSuCambioAltezza(std::function<void(double)> suCambio);

    PCIndicatorView* indicator() const { return indicator_; }
    PCLabel* role() const { return role_; }
    PCLabel* subject() const { return subject_; }
    PCLabel* hint() const { return hint_; }
    PCLabel* counter() const { return counter_; }
    PCLabel* counterCap() const { return counterCap_; }
    QWidget* counterStack() const { return counterStack_; }
    QPushButton* action() const { return action_; }
    PCKeyCapView* keyCap() const { return keyCap_; }
    QWidget* rightStack() const { return rightStack_; }
    RigaAllungabile& allungabile() const { return *allungabile_; }

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QString ruoloConTrasporto(const char* key) const;
    void mostraSoggettoTenue(const QString& testo);
    void mostraHint(const QString& testo);

    QWidget* bg_;
    PCIndicatorView* indicator_;
    PCLabel* role_;
    PCLabel* subject_;
    PCLabel* hint_;
    PCLabel* counter_;
    PCLabel* counterCap_;
    QPushButton* action_;
    PCKeyCapView* keyCap_ = nullptr;
    QWidget* textStack_;
    QWidget* counterStack_;
    QWidget* rightStack_;
    QHBoxLayout* rightLayout_;
    std::unique_ptr<RigaAllungabile> allungabile_;
};

} // namespace orvanto
