#pragma once

#include <QWidget>

namespace orvanto {

class PulsanteInfo;
class PulsanteSimbolo;

// The start window's extended-screen row: the feature's header with its
// info button and the gear that opens the screen window.
class SCRolePickerRow : public QWidget {
  public:
    SCRolePickerRow();

    void apriImpostazioni();

    PulsanteInfo* info() const { return info_; }
    PulsanteSimbolo* ingranaggio() const { return ingranaggio_; }

  private:
    PulsanteInfo* info_;
    PulsanteSimbolo* ingranaggio_;
};

} // namespace orvanto
