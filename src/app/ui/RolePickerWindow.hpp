#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace orvanto {

class ClickableCardView;
class FTRolePickerRow;
class PCRolePickerRow;
class Rotella;
class SCRolePickerRow;
class SPRolePickerRow;
class SoftButton;
class TintaSfondo;
namespace Lockdown {
class Fascia;
}

// The start window: name and subtitle, help and language, the four feature
// rows and the Lockdown banner in cards, and a footer with close, the
// assistants and the update group. Complete when made and hidden; closing
// only hides it, so its owner can show the same window again.
class RolePickerWindow : public QWidget {
    Q_OBJECT

  public:
    // The narrowest it is; texts that need more at the desktop's font widen it.
    static constexpr int larghezza = 640;
    static constexpr int altezzaPredefinita = 667;
    // Below this a measured content height is not trusted.
    static constexpr int altezzaMinimaAdatta = 300;

    struct Aggiornamento {
        enum class Stato { aggiornato, inControllo, errore, disponibile };
        Stato stato = Stato::aggiornato;
        std::string versione; // for disponibile
        bool senzaFonte = false; // for errore: no update source is set
    };

    RolePickerWindow();
    ~RolePickerWindow() override;

    std::function<void()> onShowTutorial;

    void mostraAggiornamento(const Aggiornamento& aggiornamento);
    // Fits the window to its content's height, its top edge staying put.
    void adattaAltezza();
    // As large as its content, down to the free height of its screen less
    // its title and menu bars, where the content scrolls; kept on that screen.
    void adattaAlloSchermo();
    // Asks, as a sheet, before switching to the named language; `azione`
    // runs only on confirmation.
    void chiediLingua(const std::string& nome, std::function<void()> azione);

    void checkUpdatesClicked();
    void downloadUpdateClicked();
    void linguaScelta(QAction* voce);
    void linguaDelMacScelta();
    void closeClicked();
    void apriAssistenti();
    void helpButtonClicked();

    QPushButton* checkButton() const { return checkButton_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    Rotella* updateSpinner() const { return updateSpinner_; }
    QLabel* updateStatusIcon() const { return updateStatusIcon_; }
    QLabel* updateVersionLabel() const { return updateVersionLabel_; }
    QLabel* updateStatusLabel() const { return updateStatusLabel_; }
    QToolButton* menuLingua() const { return menuLingua_; }
    QPushButton* helpButton() const { return helpButton_; }
    SoftButton* closeButton() const { return closeButton_; }
    SoftButton* assistantsButton() const { return assistantsButton_; }
    SCRolePickerRow* screenRow() const { return screenRowViva_; }
    SPRolePickerRow* mirrorRow() const { return mirrorRowViva_; }
    FTRolePickerRow* transferRow() const { return transferRowViva_; }
    PCRolePickerRow* controlRow() const { return controlRowViva_; }
    Lockdown::Fascia* lockdown() const { return lockdownViva_; }
    TintaSfondo* contenitore() const { return contenitore_; }
    QScrollArea* scorrimento() const { return scorrimento_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void costruisci();
    QWidget* costruisciContenuto();
    QMenu* costruisciMenuLingua();
    QWidget* costruisciGruppoAggiornamento();
    int larghezzaContenuto() const;
    int altezzaContenuto(int larghezza) const;
    // The title bar's and the menu bar's height, as far as they are known.
    int altezzaBordi() const;
    static bool rigaPresente(const QWidget& riga);
    // Shows the cards of the rows that have something in them.
    void aggiornaSchede();

    QPushButton* checkButton_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    Rotella* updateSpinner_ = nullptr;
    QLabel* updateStatusIcon_ = nullptr;
    QLabel* updateVersionLabel_ = nullptr;
    QLabel* updateStatusLabel_ = nullptr;
    SCRolePickerRow* screenRowViva_ = nullptr;
    SPRolePickerRow* mirrorRowViva_ = nullptr;
    TintaSfondo* contenitore_ = nullptr;
    QScrollArea* scorrimento_ = nullptr;
    // The title and menu bars' height at the last fit: a new one (the window
    // manager has framed the window, the menus came) asks for a new fit.
    int bordiNoti_ = -1;
    FTRolePickerRow* transferRowViva_ = nullptr;
    Lockdown::Fascia* lockdownViva_ = nullptr;
    PCRolePickerRow* controlRowViva_ = nullptr;
    QToolButton* menuLingua_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    SoftButton* closeButton_ = nullptr;
    SoftButton* assistantsButton_ = nullptr;
    struct Posto {
        QWidget* posto;
        QWidget* riga;
    };
    std::vector<Posto> posti_;
};

} // namespace orvanto
