#pragma once

#include "foundation/ui/Colori.hpp"

#include <QWidget>

namespace orvanto {

// The small round state dot of a role-picker row, in the colour its row
// gives it, resolved for the dot's own palette. A square dot of any size is
// a circle.
class PCRolePickerDot : public QWidget {
  public:
    explicit PCRolePickerDot(QWidget* parent = nullptr);

    Colori::Ruolo tinta() const { return tinta_; }
    void setTinta(Colori::Ruolo tinta);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Colori::Ruolo tinta_ = Colori::etichettaTerziaria;
};

} // namespace orvanto
