#pragma once

#include "control/ui/PCDecision.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "transfer/ConsensiFile.hpp"
#include "transfer/MacTrovato.hpp"
#include "transfer/PortaFinestraFT.hpp"
#include "transfer/SchermoTrasferimento.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpacerItem;
class QTimer;
class QVBoxLayout;

namespace orvanto {

class ControlliRiquadro;
class FTDropBoxView;
class FTProgressStrip;
class Interruttore;
class MotoreTrasferimento;
class PCDecidedBandView;
class PCLabel;
class PCPairPanelView;
class PCPermissionsSheetController;
class PulsanteInfo;
class PulsanteSimbolo;
class WorkQueue;
namespace Lockdown {
class Lucchetto;
}

// The one window of file transfer: the switch, where transfer stands, the
// six digits of a pairing with their countdown, the remembered peers, the
// peer to send to, the drop box and the log with their strips, and the
// send widget's and the receive folder's settings. It is the engine's
// display and calls the engine for every action; it keeps no transfer
// state of its own. Made on demand by the static entry points; closing it
// destroys it, and the engine goes on without a display. Main thread only.
class FTTransferWindowController final : public QWidget {
  public:
    struct InArrivo {
        std::string nome;
        std::string codice;
        Clock::TimePoint fine;
        ConsensiFile::Risposta decidi;
    };
    struct InUscita {
        std::string nome;
        std::string codice;
        Clock::TimePoint fine;
    };

    // What the window reads of the machine; tests bring their own.
    struct Ambiente {
        std::shared_ptr<MotoreTrasferimento> motore; // the shared engine unless set
        Clock* orologio = nullptr;                   // the steady clock unless set
        WorkQueue* principale = nullptr;             // the main queue unless set
        // The folder the user picks, none when cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget* finestra, const QString& invito)> scegliCartella;
    };

    // Filled at launch: opens the guide at its file-transfer section.
    inline static std::function<void()> apriGuida;

    // The environment of windows made from now on.
    static void usaAmbiente(Ambiente ambiente);
    // The open window; null when none is.
    static FTTransferWindowController* condiviso();
    // Makes the window when none is open, shows it, raises and activates it.
    static void mostra();
    // The code panel's entry points for the engine.
    static void mostraInArrivo(const std::string& nome, const std::string& codice, int secondi,
                               ConsensiFile::Risposta decidi);
    static void chiudiInArrivo();
    static void mostraInUscita(const std::string& nome, const std::string& codice);
    static void chiudiInUscita();
    // The four entry points, for the engine's door to the window.
    static PortaFinestraFT porta();
    // Fills `popup` with `dispositivi` and answers the service name behind
    // each item, index for index (empty for the placeholder).
    static std::vector<std::string> riempiTendina(QComboBox& popup, const std::vector<MacTrovato>& dispositivi,
                                                  const std::optional<std::string>& scelto, bool sceltaPossibile);

    ~FTTransferWindowController() override;

    // Actions of the controls.
    void togglePower();
    void guidaCliccata();
    void sceltoMac();
    void cambiaAutomatico();
    void cambiaRiquadro();
    void cambiaCartella();
    void revealInFinder();
    void apriFoglioPermessi();

    // What the views show; read by tests.
    FTStatusRowView::Vista* statusRow() const { return statusRow_; }
    FTDropBoxView* dropBox() const { return dropBox_; }
    FTReceivedLogView::Vista* log() const { return log_; }
    FTProgressStrip* leftStrip() const { return leftStrip_; }
    FTProgressStrip* rightStrip() const { return rightStrip_; }
    Interruttore* powerSwitch() const { return powerSwitch_; }
    Lockdown::Lucchetto* lucchettoMonitor() const { return lucchettoMonitor_; }
    PulsanteSimbolo* helpButton() const { return helpButton_; }
    QCheckBox* autoStart() const { return autoStart_; }
    QCheckBox* cornerEnable() const { return cornerEnable_; }
    QComboBox* cornerMode() const { return cornerMode_; }
    QComboBox* cornerPos() const { return cornerPos_; }
    QComboBox* cornerSize() const { return cornerSize_; }
    QComboBox* destination() const { return destination_; }
    QPushButton* reveal() const { return reveal_; }
    QComboBox* targetPopup() const { return targetPopup_; }
    const std::vector<std::string>& serviziInTendina() const { return serviziInTendina_; }
    PCDecidedBandView* decidedBand() const { return decidedBand_; }
    PCPairPanelView* pannelloCifre() const { return pannelloCifre_; }
    QWidget* rigaDestinatario() const { return rigaDestinatario_; }
    QWidget* riquadri() const { return riquadri_; }
    QWidget* footerRow1() const;
    PulsanteInfo* infoRiquadro() const { return infoRiquadro_; }
    PCLabel* logCount() const { return logCount_; }
    PCPermissionsSheetController* foglioPermessi() const;
    const std::vector<PCDecision>& decisioniPermessi() const { return decisioniPermessi_; }
    const std::optional<InArrivo>& inArrivo() const { return inArrivo_; }
    const std::optional<InUscita>& inUscita() const { return inUscita_; }
    bool conteggioAttivo() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    class Schermo;

    explicit FTTransferWindowController(const Ambiente& ambiente);
    static FTTransferWindowController* creato();
    void costruisci();
    QWidget* costruisciTestata();
    QWidget* costruisciDestinatario();
    QWidget* costruisciColonne();
    QWidget* costruisciImpostazioni();
    void distanzia();

    // SchermoTrasferimento, through the adapter.
    void mostraStato(const FTStatusRowView::State& stato);
    void mostraRegistro(const std::vector<FTReceivedLogView::Entry>& voci, int riuscitiOggi);
    void mostraAvanzamento(std::optional<double> frazione, const std::string& fatti, const std::string& totale,
                           int inCoda);
    void mostraDispositivi(const std::vector<MacTrovato>& dispositivi, const std::optional<std::string>& scelto,
                           bool sceltaPossibile);
    void aggiornaStato(const FTStatusRowView::State& stato);

    // Settings.
    void salvaRiquadro();
    void aggiornaRiquadro(const void* mittente);
    void aggiornaDestinazione();
    void aggiornaDecisioni();

    // Code panel.
    void aggiornaCifre();
    void decidiInArrivo(DecisioneFile decisione);
    void segnalaRichiesta();
    void avviaConteggio(Clock::TimePoint fine);
    void mostraSecondi(Clock::TimePoint fine);
    // `altezzaOra`: the content height before the panel's change.
    void adattaFinestra(bool pannelloMostrato, int altezzaOra);
    int altezzaBarraTitolo() const;
    void chiudi();

    Ambiente a_;
    std::shared_ptr<MotoreTrasferimento> motore_;
    std::shared_ptr<Schermo> schermo_;

    FTStatusRowView::Vista* statusRow_ = nullptr;
    FTDropBoxView* dropBox_ = nullptr;
    FTReceivedLogView::Vista* log_ = nullptr;
    FTProgressStrip* leftStrip_ = nullptr;
    FTProgressStrip* rightStrip_ = nullptr;
    Interruttore* powerSwitch_ = nullptr;
    Lockdown::Lucchetto* lucchettoMonitor_ = nullptr;
    PulsanteSimbolo* helpButton_ = nullptr;
    QCheckBox* autoStart_ = nullptr;
    QCheckBox* cornerEnable_ = nullptr;
    QComboBox* cornerMode_ = nullptr;
    QComboBox* cornerPos_ = nullptr;
    QComboBox* cornerSize_ = nullptr;
    QComboBox* destination_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QComboBox* targetPopup_ = nullptr;
    std::vector<std::string> serviziInTendina_;
    PCDecidedBandView* decidedBand_ = nullptr;
    PCPairPanelView* pannelloCifre_ = nullptr;
    QTimer* orologioCifre_ = nullptr;
    QWidget* rigaDestinatario_ = nullptr;
    QWidget* riquadri_ = nullptr;
    QVBoxLayout* radice_ = nullptr;
    // The room after each view of the root stack, while that view shows.
    struct Spazio {
        QWidget* vista;
        QSpacerItem* spazio;
        int altezza;
    };
    std::vector<Spazio> spazi_;
    // The folder behind each item of `destination`; none for the item that
    // opens the chooser.
    std::vector<std::optional<std::filesystem::path>> cartelleInTendina_;
    std::optional<int> altezzaPrimaDelleCifre_;
    std::optional<InArrivo> inArrivo_;
    std::optional<InUscita> inUscita_;
    PulsanteInfo* infoRiquadro_ = nullptr;
    QPointer<PCPermissionsSheetController> foglioPermessi_;
    NotificationCenter::Registration osservatorePermessi_;
    NotificationCenter::Registration osservatoreImpostazioni_;
    std::vector<PCDecision> decisioniPermessi_;
    ControlliRiquadro* footerRow1_ = nullptr;
    PCLabel* logCount_ = nullptr;
    double crescitaInSospeso_ = 0;
    // Whether the send-widget row was active at the last state shown.
    bool rigaAttiva_ = false;
    // The title bar's height at the last fit with the panel: a new one (the
    // window manager framed the window) asks for a new fit.
    int barraNota_ = 0;
    // Moved on by closing: a modal dialog that returns into another
    // generation goes no further.
    std::uint64_t generazione_ = 0;
};

} // namespace orvanto
