#pragma once

#include "control/ui/PCAmbiente.hpp"
#include "control/ui/PCLabel.hpp"
#include "foundation/network/MacDaComandare.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace orvanto {

class DispatchTimer;
class PCRolePickerDot;
class PulsanteInfo;
class PulsanteSimbolo;

// The start window's mouse-and-keyboard row: a compact view of the sharing
// engine (a state dot and line, the found computers with Command and
// Detach), a red sign while this computer cannot be commanded, an info
// button and a gear that opens the control window. It follows the engine
// through its table of change observers and checks the permission every 2 s
// on the main queue.
class PCRolePickerRow : public QWidget {
  public:
    // The real engine, the application's main queue, the X server's answer.
    PCRolePickerRow();
    // `apriFinestra` is what the gear does: show the control window.
    explicit PCRolePickerRow(PCAmbiente ambiente, std::function<void()> apriFinestra = {});
    ~PCRolePickerRow() override;

    // The row's key in the engine's table of change observers.
    const std::string& chiaveOsservatore() const { return chiaveOsservatore_; }

    void aggiorna();
    void aggiornaSpia();
    void mostraSpiegazione();
    void premutoComanda();
    void premutoStacca();

    PCRolePickerDot* pallino() const { return pallino_; }
    QLabel* statoTesto() const { return statoTesto_; }
    QComboBox* elenco() const { return elenco_; }
    QPushButton* comanda() const { return comanda_; }
    QPushButton* stacca() const { return stacca_; }
    PulsanteSimbolo* spiaPermesso() const { return spiaPermesso_; }
    PulsanteSimbolo* ingranaggio() const { return ingranaggio_; }
    PulsanteInfo* info() const { return info_; }
    // The permission popover while it is open.
    QWidget* tendina() const { return tendina_; }

  private:
    PCAmbiente a_;
    std::function<void()> apriFinestra_;
    PulsanteSimbolo* spiaPermesso_;
    PulsanteSimbolo* ingranaggio_;
    PulsanteInfo* info_;
    PCRolePickerDot* pallino_;
    PCLabel* statoTesto_;
    QComboBox* elenco_;
    QPushButton* comanda_;
    QPushButton* stacca_;
    std::vector<MacDaComandare> trovati_;
    std::unique_ptr<DispatchTimer> orologio_;
    QPointer<QWidget> tendina_;
    std::string chiaveOsservatore_;
};

} // namespace orvanto
