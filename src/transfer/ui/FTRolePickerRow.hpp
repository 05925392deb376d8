#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace orvanto {

class MotoreTrasferimento;
class PCLabel;
class PCRolePickerDot;
class PulsanteInfo;
class PulsanteSimbolo;

// The start window's file-transfer row: the feature's header with its info
// button and the gear that opens the transfer window; where transfer
// stands, in a dot and a line; and the pop-up that chooses the target. It
// follows the engine through its table of change observers. Main thread
// only.
class FTRolePickerRow : public QWidget {
  public:
    // On the shared engine.
    FTRolePickerRow();
    explicit FTRolePickerRow(std::shared_ptr<MotoreTrasferimento> motore);
    ~FTRolePickerRow() override;

    // The row's key in the engine's table of change observers.
    const std::string& chiaveOsservatore() const { return chiaveOsservatore_; }

    void aggiorna();

    // The actions of the controls.
    void apriFinestra();
    void sceltoMac();

    PulsanteInfo* info() const { return info_; }
    PulsanteSimbolo* ingranaggio() const { return ingranaggio_; }
    PCRolePickerDot* pallino() const { return pallino_; }
    PCLabel* statoTesto() const { return statoTesto_; }
    QComboBox* elenco() const { return elenco_; }
    const std::vector<std::string>& serviziInTendina() const { return serviziInTendina_; }

  private:
    std::shared_ptr<MotoreTrasferimento> motore_;
    PulsanteSimbolo* ingranaggio_;
    PulsanteInfo* info_;
    PCRolePickerDot* pallino_;
    PCLabel* statoTesto_;
    QComboBox* elenco_;
    std::vector<std::string> serviziInTendina_;
    std::string chiaveOsservatore_;
};

} // namespace orvanto
