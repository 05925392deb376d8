#pragma once

#include "control/ui/PCLabel.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "screen/ui/PannelloScelta.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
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

class Defaults;
class MotoreSchermo;
class Rotella;
class SCTabellaScelta;

// The quick picker of screens: a small floating panel that lists the
// screens found, follows the engine live (status, spinner, empty state),
// and hands the chosen one to `suScelta`. One at a time; it takes the focus
// into its list when it opens, and closes once this computer extends.
// Main thread only.
class SCSceltaRapida : public QObject {
  public:
    // What the picker reaches outside itself; the defaults are the
    // application's own.
    struct Dipendenze {
        MotoreSchermo* motore = nullptr;
        // Holds "schermo.sceltaRapida.ultimo", the name last chosen.
        Defaults* deposito = nullptr;
        // Opens the screen window.
        std::function<void()> apriImpostazioni;

        static Dipendenze vere();
    };

    // Whether the picker is built: until then its global shortcut is not
    // taken from other applications.
    static constexpr bool disponibile = true;
    static constexpr const char* chiaveUltimo = "schermo.sceltaRapida.ultimo";

    // Before the first picker; the application's own when never set.
    static void usa(Dipendenze dipendenze);
    // Run with the chosen screen: extending onto it by hand.
    static std::function<void(const DispositivoSchermo&)> suScelta;

    // Opens the picker, or only brings the open one to the front.
    static void mostra();
    // Opens or fronts the picker, selects `dispositivo`, remembers it and
    // hands it to `suScelta`: the engine decides whether it may extend.
    static void scegli(const DispositivoSchermo& dispositivo);
    static std::optional<DispositivoSchermo> selezionato();
    static void chiudiAperta();
    static SCSceltaRapida* attuale();

    ~SCSceltaRapida() override;

    void chiudi();
    void seleziona(const std::string& servizio);
    void aggiorna();
    void selezionaUltimo();
    void estendiScelto();
    void aggiornaPulsante();

    // The actions of the buttons.
    void premutoAnnulla();
    void premutoAccendi();
    void premutoImpostazioni();

    // The picker's parts, for tests and screenshots.
    QWidget* pannello() const { return parti_->pannello(); }
    QLabel* titolo() const { return parti_->titolo(); }
    QLabel* stato() const { return parti_->stato(); }
    SCTabellaScelta* tabella() const { return parti_->tabella(); }
    QLabel* vuoto() const { return parti_->vuoto(); }
    Rotella* rotella() const { return parti_->rotella(); }
    QPushButton* accendi() const { return parti_->accendi(); }
    QPushButton* annulla() const { return parti_->annulla(); }
    QPushButton* estendiPulsante() const { return parti_->conferma(); }
    QToolButton* impostazioni() const { return parti_->impostazioni(); }
    const std::vector<DispositivoSchermo>& trovati() const { return trovati_; }

  private:
    explicit SCSceltaRapida(Dipendenze dipendenze);
    static std::optional<Dipendenze>& scelte();
    static Dipendenze& dipendenze();
    static SCSceltaRapida& apri();

    PannelloScelta::Azioni azioni();
    void riempi();
    std::optional<int> rigaScelta() const;
    void selezionaRiga(int riga);

    Dipendenze d_;
    const std::string chiaveOsservatore_;
    std::unique_ptr<PannelloScelta> parti_;
    std::vector<DispositivoSchermo> trovati_;
};

} // namespace orvanto
