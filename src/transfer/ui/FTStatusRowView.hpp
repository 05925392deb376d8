#pragma once

#include "transfer/SchermoTrasferimento.hpp"
#include "transfer/ui/FTIndicatorView.hpp"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QGraphicsOpacityEffect;
class QPushButton;

namespace orvanto {

class FTMaterialeView;
class PCLabel;
class RigaAllungabile;

// The transfer window's first row: where file transfer stands, in an
// indicator, a top line over the main line and, on the right, a speed
// figure or a hint. Every state starts from the same blank, so none leaves
// a trace in the next. The user may drag the row taller, through its grip,
// for its two lines to wrap.
class FTStatusRowView::Vista : public QWidget {
  public:
    explicit Vista(QWidget* parent = nullptr);
    ~Vista() override;

    // Stores `state` and draws it.
    void mostra(const State& state);
    // Draws a pairing under way over the current state, which it leaves
    // as it is, until the next `mostra`: asked by `peer` when `inArrivo`,
    // else this computer asking `peer`.
    void mostraRichiesta(const std::string& peer, bool inArrivo);
    // Run with the change of the row's height when the user's drag changes it.
    std::function<void(double)>& suCambio();

    // Run with the current state by the action button, which no state shows.
    std::function<void(const State&)> onAction;

    const State& state() const { return state_; }
    FTIndicatorView* indicator() const { return indicator_; }
    PCLabel* transport() const { return transport_; }
    PCLabel* subject() const { return subject_; }
    PCLabel* measure() const { return measure_; }
    PCLabel* measureCap() const { return measureCap_; }
    QWidget* measureStack() const { return measureStack_; }
    // How opaque the figure and its caption are drawn.
    double measureAlpha() const;
    QPushButton* actionButton() const { return actionButton_; }
    PCLabel* hint() const { return hint_; }
    RigaAllungabile& allungabile() const { return *allungabile_; }

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void azzera();
    // The row's accessible name: its two lines, as they read.
    void nomina();
    void dettaglio(const QString& testo);
    void velocita(int mbs, const char* didascalia, double alpha);

    State state_;
    FTMaterialeView* bg_;
    FTIndicatorView* indicator_;
    PCLabel* transport_;
    PCLabel* subject_;
    PCLabel* measure_;
    PCLabel* measureCap_;
    QPushButton* actionButton_;
    PCLabel* hint_;
    QWidget* textStack_;
    QWidget* measureStack_;
    QGraphicsOpacityEffect* measureOpacity_;
    std::unique_ptr<RigaAllungabile> allungabile_;
};

} // namespace orvanto
