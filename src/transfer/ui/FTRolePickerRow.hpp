#pragma once

#include <QWidget>

namespace orvanto {

// The start window's file-transfer row. Empty until its subsystem is built:
// the start window only makes it, keeps it and pins it inside a card.
class FTRolePickerRow : public QWidget {
  public:
    FTRolePickerRow();
};

} // namespace orvanto
