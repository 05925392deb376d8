#pragma once

#include "control/ui/PCLabel.hpp"
#include "screen/VistaFasciaSchermo.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvanto {

class CorniceElenco;
class DispatchTimer;
class MotoreSchermo;
class PCRolePickerDot;
class PulsanteInfo;
class PulsanteSimbolo;
class SCRigaDispositivo;
class WorkQueue;

// The start window's extended-screen row: the feature's header with its
// info button, a red light while the screen cannot be recorded and the gear
// that opens the screen window; the engine's status with the button that
// prepares a USB stick; and the screens found, one device row each, in a
// framed list two rows high. It follows the engine through its table of
// change observers, refreshing its list on every change, and checks the
// permission every 2 s on the main queue.
class SCRolePickerRow : public QWidget {
  public:
    // What the row reaches outside itself; tests give a scripted engine on a
    // hand-moved clock and their own permission answers.
    struct Ambiente {
        MotoreSchermo* motore = nullptr;
        WorkQueue* principale = nullptr;
        // Whether the screen can be recorded, and the new check that the
        // light's popover asks for.
        std::function<bool()> verificaPermesso;
        std::function<bool()> richiediPermesso;

        // The shared engine, the application's main queue, the X server's answer.
        static Ambiente vero();
    };

    // The height of one device row; the list shows two.
    static constexpr int altezzaRiga = 46;
    // What the stick button does, given the row's window; by default the
    // receiver-only edition's own flow, which needs no window.
    static std::function<void(QWidget* finestra)> preparaChiavetta;

    SCRolePickerRow();
    explicit SCRolePickerRow(Ambiente ambiente);
    ~SCRolePickerRow() override;

    // The row's key in the engine's table of change observers.
    const std::string& chiaveOsservatore() const { return chiaveOsservatore_; }

    void aggiorna();
    void aggiornaPermesso();

    // The actions of the controls.
    void mostraSpiegazione();
    void apriPermesso();
    void apriImpostazioni();
    void preparaChiavettaPremuto();

    PulsanteInfo* info() const { return info_; }
    PulsanteSimbolo* spiaPermesso() const { return spiaPermesso_; }
    PulsanteSimbolo* ingranaggio() const { return ingranaggio_; }
    PCRolePickerDot* pallino() const { return pallino_; }
    QLabel* statoTesto() const { return statoTesto_; }
    QPushButton* chiavetta() const { return chiavetta_; }
    PulsanteInfo* infoChiavetta() const { return infoChiavetta_; }
    CorniceElenco* cornice() const { return cornice_; }
    QScrollArea* scorrimento() const { return scorrimento_; }
    QLabel* vuoto() const { return vuoto_; }
    // The device rows, top to bottom.
    std::vector<SCRigaDispositivo*> righe() const;
    // The permission popover while it is open.
    QWidget* tendina() const { return tendina_; }

  private:
    QLayout* costruisciTestata();
    QLayout* costruisciStato();
    QWidget* costruisciElenco();
    void riempiElenco(const VistaFasciaSchermo& vista);
    void chiudiTendina();

    Ambiente a_;
    PulsanteInfo* info_;
    PulsanteSimbolo* spiaPermesso_;
    PulsanteSimbolo* ingranaggio_;
    PCRolePickerDot* pallino_;
    PCLabel* statoTesto_;
    QPushButton* chiavetta_;
    PulsanteInfo* infoChiavetta_;
    CorniceElenco* cornice_ = nullptr;
    QScrollArea* scorrimento_ = nullptr;
    QVBoxLayout* righe_ = nullptr;
    QLabel* vuoto_ = nullptr;
    QPointer<QWidget> tendina_;
    std::unique_ptr<DispatchTimer> orologio_;
    std::string chiaveOsservatore_;
    VistaFasciaSchermo::Cima cimaVista_;
};

} // namespace orvanto
