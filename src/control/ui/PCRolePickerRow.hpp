#pragma once

#include <QWidget>

namespace orvanto {

// The start window's control-another-computer row. Empty until its subsystem
// is built: the start window only makes it, keeps it and pins it inside a
// card.
class PCRolePickerRow : public QWidget {
  public:
    PCRolePickerRow();
};

} // namespace orvanto
