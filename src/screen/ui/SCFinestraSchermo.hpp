#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "screen/DecisioneSchermo.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace orvanto {

class AvvisoRegistrazioneSchermo;
class Interruttore;
class MotoreSchermo;
class PCDecidedBandView;
class PCPairPanelView;
class PCPermissionsSheetController;
class SCRigaStato;
class WorkQueue;
struct PCDecision;

// The extended screen's one window: the switch and its options, the status
// row, the screens found and their actions, the six-digit panel of a
// request, the remembered decisions and the stay-awake settings. Closing it
// only hides it; it lives until the application ends.
class SCFinestraSchermo : public QWidget {
  public:
    // What the window reaches outside itself; the defaults are the
    // application's own.
    struct Dipendenze {
        MotoreSchermo* motore = nullptr;
        WorkQueue* principale = nullptr;
        // Whether screen capture is allowed.
        std::function<bool()> permessoRegistrazione;
        std::function<void()> chiudiSceltaRapida;

        static Dipendenze vere();
    };

    // Filled at launch. Only apriGuida is used here; the device window reads
    // the others, and treats an empty one as false or nothing to do.
    inline static std::function<void()> apriGuida;
    inline static std::function<bool()> estensioneAttiva;
    inline static std::function<bool(double densita)> cambiaDensita;
    inline static std::function<bool(int fotogrammi)> cambiaFotogrammi;
    inline static std::function<void()> disconnetti;

    // The first window made becomes the one instance.
    explicit SCFinestraSchermo(Dipendenze dipendenze = Dipendenze::vere());
    ~SCFinestraSchermo() override;

    // The one instance; none until first needed.
    static SCFinestraSchermo* corrente();
    static void mostra();
    static void nascondi();
    // Orders out the screen window and every device window.
    static void nascondiFinestre();

    // A request's digits: with `decisione` this computer answers, without
    // it this computer waits for the other's answer.
    static void mostraCifre(const std::string& nome, const std::string& codice, int secondi,
                            std::function<void(DecisioneSchermo)> decisione);
    static void chiudiCifre();
    // The remembered screen decisions, newest first.
    static std::vector<PCDecision> decisioni();

    void aggiorna();
    void aggiornaAttesa();
    void aggiornaAvvisoRegistrazione();
    void aggiornaBanda();
    void adattaAltezza(bool centra);

    // The window's parts, for tests and screenshots.
    Interruttore* interruttore() const { return interruttore_; }
    QCheckBox* automatico() const { return automatico_; }
    QCheckBox* usaWiFi() const { return usaWiFi_; }
    QAbstractButton* lucchettoWiFi() const;
    SCRigaStato* rigaStato() const { return rigaStato_; }
    AvvisoRegistrazioneSchermo* avvisoRegistrazione() const { return avvisoRegistrazione_; }
    QComboBox* elenco() const { return elenco_; }
    QPushButton* estendi() const { return estendi_; }
    QPushButton* ferma() const { return ferma_; }
    QPushButton* impostazioniDispositivo() const { return impostazioniDispositivo_; }
    QPushButton* guida() const { return guida_; }
    PCPairPanelView* pannelloCifre() const { return pannelloCifre_; }
    QWidget* bloccoTrovati() const { return bloccoTrovati_; }
    PCDecidedBandView* bandaConsensi() const { return bandaConsensi_; }
    PCPermissionsSheetController* foglioConsensi() const;
    Interruttore* interruttoreSveglio() const { return interruttoreSveglio_; }
    QLabel* etichettaAttesa() const { return etichettaAttesa_; }
    QComboBox* durataAttesa() const { return durataAttesa_; }
    QLabel* etichettaModoAttesa() const { return etichettaModoAttesa_; }
    QButtonGroup* modoAttesa() const { return modoAttesa_; }
    QLabel* notaAttesa() const { return notaAttesa_; }
    QScrollArea* scorrimento() const { return scorrimento_; }
    QWidget* contenuto() const { return root_; }
    const std::vector<DispositivoSchermo>& trovati() const { return trovati_; }
    const std::optional<std::string>& richiedente() const { return richiedente_; }
    // The gap under the status row: 8 while the banner shows, else 18.
    int spazioSottoRiga() const;

    // The actions of the controls.
    void guidaCliccata();
    void premutoEstendi();
    void premutoFerma();
    void premutoImpostazioniDispositivo();
    void apriFoglio();
    void decidi(DecisioneSchermo decisione);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void costruisci();
    QWidget* intestazione();
    QWidget* rigaOpzioni();
    QWidget* costruisciBloccoTrovati();
    QWidget* rigaSveglio();
    QWidget* rigaAttesa();
    void riempiElenco();
    void distanzia();
    void mostraAiuto();
    void avviaScadenza(int secondi);
    void mostraScadenza();
    void chiudiPannello();
    void portaDavanti();
    // The title bar's and the menu bar's height, as far as they are known.
    int altezzaBarre() const;
    bool sceltaValida() const;
    // Calls `azione` on this window while it still exists.
    std::function<void()> debole(void (SCFinestraSchermo::*azione)());

    Dipendenze d_;
    std::string chiaveOsservatore_;
    Interruttore* interruttore_;
    QCheckBox* automatico_;
    QCheckBox* usaWiFi_;
    QPointer<QAbstractButton> lucchettoWiFi_;
    SCRigaStato* rigaStato_;
    AvvisoRegistrazioneSchermo* avvisoRegistrazione_;
    QComboBox* elenco_;
    QPushButton* estendi_;
    QPushButton* ferma_;
    QPushButton* impostazioniDispositivo_;
    QPushButton* guida_ = nullptr;
    PCPairPanelView* pannelloCifre_;
    std::function<void(DecisioneSchermo)> decisioneCifre_;
    std::optional<std::string> richiedente_;
    std::optional<DispatchTimer> orologioCifre_;
    Clock::TimePoint scadenzaCifre_{};
    QWidget* bloccoTrovati_ = nullptr;
    PCDecidedBandView* bandaConsensi_;
    Interruttore* interruttoreSveglio_;
    QLabel* etichettaAttesa_;
    QComboBox* durataAttesa_;
    QLabel* etichettaModoAttesa_;
    QButtonGroup* modoAttesa_;
    QLabel* notaAttesa_;
    QWidget* root_ = nullptr;
    QVBoxLayout* pila_ = nullptr;
    QSpacerItem* spazioRiga_ = nullptr;
    struct SpazioDopo {
        QWidget* vista;
        QSpacerItem* spazio;
        int altezza;
    };
    std::vector<SpazioDopo> spaziDopo_;
    QScrollArea* scorrimento_;
    std::vector<DispositivoSchermo> trovati_;
    std::vector<NotificationCenter::Registration> osservatori_;
    std::optional<DispatchTimer> orologio_;
    // Cleared when the sheet ends; the sheet is the window's child.
    PCPermissionsSheetController* foglioConsensi_ = nullptr;
    // The title and menu bars' height at the last fit: a new one (the
    // manager has framed the window, or changed its frame; the menus came)
    // asks for a new fit.
    int barreNote_ = -1;
};

} // namespace orvanto
