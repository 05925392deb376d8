#pragma once

#include "platform/notifications/NotificationCenter.hpp"
#include "screen/ui/PannelloScelta.hpp"
#include "transfer/MacTrovato.hpp"
#include "transfer/ui/FonteSceltaFile.hpp"

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QWidget;

namespace orvanto {

class ControlliRiquadro;
class PCLabel;
class PulsanteInfo;
class Rotella;
class SCTabellaScelta;

// The quick picker of file destinations: a small floating panel that lists
// the peers the engine offers, marks the current target and makes the
// chosen one the target; it switches transfer on, leads to the transfer
// window and holds the send widget's settings. One at a time, on the
// pointer's monitor; it takes the keyboard into its list alone, without
// bringing the application's other windows forward. Main thread only.
class FTSceltaRapida final : public QObject {
  public:
    // Whether the picker is built: its global shortcut is taken.
    static constexpr bool disponibile = true;
    // The panel's least width.
    static constexpr int larghezzaMinima = 400;

    // What the picker reads and asks of the engine, afresh at every use;
    // the shared engine's until replaced.
    static FonteSceltaFile& fonte();

    // Opens the picker, or only brings the open one to the front.
    static void mostra();
    // The open picker; null when none is.
    static FTSceltaRapida* attuale();
    // The symbol that stands for `mac` in the list.
    static std::string simbolo(const MacTrovato& mac);

    ~FTSceltaRapida() override;

    void chiudi();
    void aggiorna();
    void aggiornaRiquadro();
    void aggiornaSeleziona();
    // The peer of the selected row; none without one.
    std::optional<MacTrovato> selezionato() const;

    // The actions of the controls.
    void premutoSeleziona();
    void premutoAccendi();
    void premutoImpostazioni();
    void cambiaRiquadro();

    // The picker's parts, for tests and screenshots.
    const std::string& chiaveOsservatore() const { return chiaveOsservatore_; }
    QWidget* pannello() const { return parti_->pannello(); }
    QLabel* titolo() const { return parti_->titolo(); }
    PCLabel* stato() const { return parti_->stato(); }
    SCTabellaScelta* tabella() const { return parti_->tabella(); }
    QLabel* vuoto() const { return parti_->vuoto(); }
    Rotella* rotella() const { return parti_->rotella(); }
    QPushButton* accendi() const { return parti_->accendi(); }
    QPushButton* annulla() const { return parti_->annulla(); }
    QPushButton* seleziona() const { return parti_->conferma(); }
    QToolButton* impostazioni() const { return parti_->impostazioni(); }
    ControlliRiquadro* controlliRiquadro() const { return controlliRiquadro_; }
    PulsanteInfo* riquadroInfo() const { return riquadroInfo_; }
    const std::vector<MacTrovato>& trovati() const { return trovati_; }
    const std::optional<std::string>& scelto() const { return attuale_; }

  private:
    FTSceltaRapida();
    PannelloScelta::Azioni azioni();
    void costruisci();
    void riempi();
    std::optional<int> rigaScelta() const;
    void selezionaAttuale();
    void lascia();

    const std::string chiaveOsservatore_;
    std::unique_ptr<PannelloScelta> parti_;
    ControlliRiquadro* controlliRiquadro_;
    PulsanteInfo* riquadroInfo_;
    std::vector<MacTrovato> trovati_;
    std::optional<std::string> attuale_;
    NotificationCenter::Registration osservatoreRiquadro_;
};

} // namespace orvanto
