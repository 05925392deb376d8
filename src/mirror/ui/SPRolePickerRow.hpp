#pragma once

#include "mirror/MotoreSpecchio.hpp"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace orvanto {

class CorniceElenco;
class DispatchTimer;
class MotoreSchermo;
class PulsanteInfo;
class PulsanteSimbolo;
class SPRigaDispositivo;
class WorkQueue;

// The start window's mirroring band: the feature's header with its info
// button and a warning light while a capture or sound node may not be
// opened, and a framed list of the iPhones and iPads on the USB bus, one
// row each, or a short text when there is none. It follows the mirroring
// engine through its table of change observers, rebuilding its rows on
// every change, and reads the permission again every 2 s. Main thread only.
class SPRolePickerRow : public QWidget {
  public:
    // What the band reaches outside itself; tests give engines of their own
    // on a hand-moved clock and script the missing permission.
    struct Ambiente {
        MotoreSpecchio* specchio = nullptr;
        MotoreSchermo* schermo = nullptr;
        WorkQueue* principale = nullptr;
        std::function<MotoreSpecchio::PermessoMancante()> permessoMancante;

        // The shared engines and the application's main queue.
        static Ambiente vero();
    };

    SPRolePickerRow();
    explicit SPRolePickerRow(Ambiente ambiente);
    ~SPRolePickerRow() override;

    // Called on the main thread each time the number of devices in the list
    // changes after the first count, once the row's height is updated.
    std::function<void()> suCambioAltezza;

    // The band's key in the engine's table of change observers.
    const std::string& chiaveOsservatore() const { return chiaveOsservatore_; }

    void aggiornaElenco();
    void aggiornaPermesso();
    // The light's action.
    void mostraSpiegazione();
    // Starts the mirror of a device, asking first when mirroring it ends
    // this machine's extended screen on it.
    void specchia(const std::string& id, const std::string& nome);

    PulsanteInfo* info() const { return info_; }
    PulsanteSimbolo* spiaPermesso() const { return spiaPermesso_; }
    MotoreSpecchio::PermessoMancante permessoMostrato() const { return permessoMancante_; }
    QLabel* vuoto() const { return vuoto_; }
    CorniceElenco* cornice() const { return cornice_; }
    // The device rows, top to bottom.
    std::vector<SPRigaDispositivo*> righe() const;
    // The explanation popover while it is open.
    QWidget* tendina() const { return tendina_; }

  private:
    QLayout* costruisciTestata();
    void chiudiTendina();
    void specchiaDopoAvviso(const std::string& id, const std::string& nome);
    bool chiediChiusuraSchermo(const std::string& nome);
    bool elencato(const std::string& id) const;

    Ambiente a_;
    PulsanteInfo* info_;
    PulsanteSimbolo* spiaPermesso_;
    MotoreSpecchio::PermessoMancante permessoMancante_ = MotoreSpecchio::PermessoMancante::nessuno;
    QPointer<QWidget> tendina_;
    std::unique_ptr<DispatchTimer> orologio_;
    QLabel* vuoto_;
    CorniceElenco* cornice_;
    QVBoxLayout* pila_ = nullptr;
    QVBoxLayout* righe_ = nullptr;
    QSpacerItem* spazioVuoto_ = nullptr;
    QSpacerItem* spazioElenco_ = nullptr;
    int quanteRighe_ = -1;
    // Counts the starts that wait for the screen session to end: the
    // delayed start acts only while no later one has been armed.
    std::uint64_t avviiInAttesa_ = 0;
    std::string chiaveOsservatore_;
};

} // namespace orvanto
