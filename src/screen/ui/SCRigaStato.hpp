#pragma once

#include "foundation/ui/Colori.hpp"
#include "screen/VistaRigaStato.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace orvanto {

class PCCardView;
class PCIndicatorView;
class PCLabel;
class RigaAllungabile;

// The screen window's status row: an indicator, a caption over the subject,
// and a hint and an action on the right when the state needs them. It grows
// when the user drags it taller to read long texts.
class SCRigaStato : public QWidget {
  public:
    explicit SCRigaStato(QWidget* parent = nullptr);
    ~SCRigaStato() override;

    std::function<void()> suAzione;
    // Told the row's new height after each change.
    void suCambioAltezza(std::function<void(double)> suCambio);

    void applica(const VistaRigaStato& vista);

    QSize sizeHint() const override;

    PCIndicatorView* indicatore() const { return indicatore_; }
    PCLabel* ruolo() const { return ruolo_; }
    PCLabel* soggetto() const { return soggetto_; }
    PCLabel* suggerimento() const { return suggerimento_; }
    QPushButton* azione() const { return azione_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    PCCardView* fondo_;
    PCIndicatorView* indicatore_;
    PCLabel* ruolo_;
    PCLabel* soggetto_;
    PCLabel* suggerimento_;
    QPushButton* azione_;
    QWidget* testi_;
    QWidget* destra_;
    std::unique_ptr<RigaAllungabile> allungabile_;
};

// The palette role of one of the tables' colours.
Colori::Ruolo ruoloDi(TintaSchermo tinta);

} // namespace orvanto
