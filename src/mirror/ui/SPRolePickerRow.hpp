#pragma once

#include <QWidget>
#include <functional>

namespace orvanto {

// The start window's phone and tablet mirroring row. Empty until its
// subsystem is built: the start window only makes it, keeps it and pins it
// inside a card.
class SPRolePickerRow : public QWidget {
  public:
    SPRolePickerRow();

    // Called on the main thread each time the number of devices in the list
    // changes after the first count, once the row's height is updated.
    std::function<void()> suCambioAltezza;
};

} // namespace orvanto
