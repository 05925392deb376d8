#pragma once

#include "control/MotoreControllo.hpp"
#include "control/ui/PCAmbiente.hpp"
#include "control/ui/PCDecision.hpp"
#include "control/ui/PCEdge.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace orvanto {

class DispatchTimer;
class Interruttore;
class PCAccessibilityWarningRow;
class PCDecidedBandView;
class PCEdgeDiagramView;
class PCLogView;
class PCPairPanelView;
class PCPermissionsSheetController;
class PCStatusRowView;
class PulsanteSimbolo;
namespace Lockdown {
class Lucchetto;
}

// The one window from which the user runs mouse-and-keyboard sharing: power
// and options, the found computers to command or detach, the exit edge, the
// engine's state and log, the six digits of a pairing and the answer to a
// request, the remembered answers, and a warning while this computer cannot
// be commanded. Made by the first mostra() and kept for the process; closing
// only hides it. Main thread only: the engine's callbacks, the observers and
// the timers all run on the main queue.
class PCControlWindowController : public QWidget {
  public:
    // The request waiting for the user's answer.
    struct Richiesta {
        std::string nome;
        std::vector<std::uint8_t> chiave;
        std::function<void(bool)> decidi;
    };

    // Filled at launch: opens the guide at its control section.
    inline static std::function<void()> apriGuida;

    // The window once shown; null before.
    static PCControlWindowController* condiviso();
    // Makes the window on the first call (in the environment given to
    // collega, else the real one), then shows it, raises and activates it.
    static void mostra();
    // At launch: the environment of the shared window, the engine's hooks
    // that show it and tell whether it is visible, and the explanation behind
    // every "open the settings" of the missing permission.
    static void collega(PCAmbiente ambiente);

    explicit PCControlWindowController(PCAmbiente ambiente);
    ~PCControlWindowController() override;

    // Shows, raises and activates the window.
    void mettiDavanti();

    // The name of the screen of this computer that the other device is
    // viewing, while it views one; none by default.
    std::function<std::optional<std::string>()> vista;

    // Actions of the controls.
    void togglePower();
    void cambiaAutomatico();
    void cambiaWiFi();
    void cambiaAppunti();
    void commandTapped();
    void detachTapped();
    void edgeChanged();
    void guidaCliccata();

    // What the engine reports.
    void mostraStatoPonte(const StatoPonte& stato);
    void mostraElenco(const std::vector<MacDaComandare>& trovati);
    void mostraCodice(const std::optional<std::string>& codice);
    void mostraRichiesta(const std::string& nome, const std::vector<std::uint8_t>& chiave, const std::string& codice,
                         std::function<void(bool)> decidi);
    void richiestaDecaduta();

    // The user's answer to the panel: (allow, remember); Cancel of one's own code.
    void rispondi(bool consenti, bool ricorda);
    void annulla();

    void ricaricaDecisioni();
    // Opens the sheet of remembered answers, one at a time.
    void gestisciDecisioni();
    // Shows or hides the warning row, the window growing or shrinking by its
    // height and gap with its top edge in place.
    void mostraAvviso(bool mostra);

    PCStatusRowView* statusRow() const { return statusRow_; }
    PCAccessibilityWarningRow* warningRow() const { return warningRow_; }
    PCPairPanelView* pairPanel() const { return pairPanel_; }
    PCDecidedBandView* decidedBand() const { return decidedBand_; }
    PCLogView* logView() const { return logView_; }
    PCEdgeDiagramView* diagram() const { return diagram_; }
    Interruttore* powerSwitch() const { return powerSwitch_; }
    QCheckBox* autoDetect() const { return autoDetect_; }
    QCheckBox* useWiFi() const { return useWiFi_; }
    QCheckBox* shareClipboard() const { return shareClipboard_; }
    QComboBox* macPopup() const { return macPopup_; }
    QPushButton* commandButton() const { return commandButton_; }
    QPushButton* detachButton() const { return detachButton_; }
    QPushButton* edgeLeft() const { return edgeLeft_; }
    QPushButton* edgeRight() const { return edgeRight_; }
    QLabel* instructions() const { return instructions_; }
    QWidget* actionBlock() const { return actionBlock_; }
    PulsanteSimbolo* helpButton() const { return helpButton_; }
    Lockdown::Lucchetto* lucchettoWiFi() const;
    Lockdown::Lucchetto* lucchettoMonitor() const;
    PCPermissionsSheetController* foglioPermessi() const;
    const std::vector<PCDecision>& decisions() const { return decisions_; }
    const std::optional<Richiesta>& richiestaInCorso() const { return richiestaInCorso_; }
    bool abbinamentoInCorso() const { return abbinamentoInCorso_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void costruisci();
    QWidget* costruisciTestata();
    QWidget* costruisciOpzioni();
    QWidget* costruisciBloccoAzioni();
    QWidget* costruisciPassaggio();
    void applicaStato(const StatoPonte& stato);
    void scriviIstruzioni(bool via);
    void mostraBordo();
    void rileggiBordo();
    void aggiornaLucchettoWiFi();
    void abilitaComandi(bool abilita);
    void mostraPannello(bool mostra);
    void chiudiAbbinamento();
    void avviaConto(Clock::TimePoint inizio);
    void fermaConto();
    void mostraScadenza();
    void aiuto();
    void cresci(double delta);
    void adatta();
    void tick();
    void installaSuMotore();

    PCAmbiente a_;
    MotoreControllo& motore_;

    PCStatusRowView* statusRow_ = nullptr;
    PCAccessibilityWarningRow* warningRow_ = nullptr;
    PCPairPanelView* pairPanel_ = nullptr;
    PCDecidedBandView* decidedBand_ = nullptr;
    PCLogView* logView_ = nullptr;
    PCEdgeDiagramView* diagram_ = nullptr;
    Interruttore* powerSwitch_ = nullptr;
    QCheckBox* autoDetect_ = nullptr;
    QCheckBox* useWiFi_ = nullptr;
    QCheckBox* shareClipboard_ = nullptr;
    QComboBox* macPopup_ = nullptr;
    QPushButton* commandButton_ = nullptr;
    QPushButton* detachButton_ = nullptr;
    QPushButton* edgeLeft_ = nullptr;
    QPushButton* edgeRight_ = nullptr;
    QLabel* instructions_ = nullptr;
    QWidget* actionBlock_ = nullptr;
    PulsanteSimbolo* helpButton_ = nullptr;
    QWidget* corpo_ = nullptr;
    // The frame's height above and below the window at the last fit: a new
    // one (the window manager has framed it) asks for a new fit.
    int bordiNoti_ = 0;
    QScrollArea* scorrimento_ = nullptr;
    QVBoxLayout* root_ = nullptr;
    // The room after the status row: less while the warning row follows it.
    QSpacerItem* spazioDopoStato_ = nullptr;
    std::vector<PCDecision> decisions_;
    PCEdge edge_ = PCEdge::right;
    std::vector<MacDaComandare> macTrovati_;
    std::unique_ptr<DispatchTimer> orologioStato_;
    QPointer<Lockdown::Lucchetto> lucchettoWiFi_;
    QPointer<Lockdown::Lucchetto> lucchettoMonitor_;
    NotificationCenter::Registration osservatoreLockdown_;
    NotificationCenter::Registration osservatoreImpostazioni_;
    std::unique_ptr<DispatchTimer> attesaPannello_;
    std::unique_ptr<DispatchTimer> orologioConto_;
    std::optional<Clock::TimePoint> scadenza_;
    std::optional<Richiesta> richiestaInCorso_;
    bool abbinamentoInCorso_ = false;
    QPointer<PCPermissionsSheetController> foglioPermessi_;
};

} // namespace orvanto
