#pragma once

#include <QWidget>

namespace orvanto {

// The start window's extend-the-screen row. Empty until its subsystem is
// built: the start window only makes it, keeps it and pins it inside a card.
class SCRolePickerRow : public QWidget {
  public:
    SCRolePickerRow();
};

} // namespace orvanto
