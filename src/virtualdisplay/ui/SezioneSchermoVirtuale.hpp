#pragma once

#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvanto {

class Interruttore;
struct TendinaFotogrammi;
namespace Lockdown {
class Lucchetto;
}

// The settings of the virtual screen the sender creates: preset size, HiDPI,
// interface density, frame rate, fitting to the other device and a custom
// size, ending in a one-line summary. It edits one configuration, loaded and
// saved under `dispositivo` (the global keys when none), never the display
// itself: a change that touches a running session goes to the host through
// the closures, after the user agrees to end the session when it cannot be
// applied live. Main thread only.
class SezioneSchermoVirtuale : public QWidget {
    Q_OBJECT

  public:
    using Pixel = std::pair<int, int>;

    // Posted on the default notification centre by every impostaInSessione.
    static constexpr std::string_view notificaInSessione = "OrvantoSchermoVirtualeInSessione";

    // Shows the configuration saved under the global keys.
    SezioneSchermoVirtuale();
    ~SezioneSchermoVirtuale() override;

    // The host's answers and requests; each empty until the host sets it.
    // Whether a session runs with these settings (never, without a checker).
    std::function<bool()> isPipelineActiveChecker;
    // Applies a density to the running session; true when applied.
    std::function<bool(double)> onDensityChangeRequested;
    std::function<void()> onDisconnectRequested;
    // The section's height may have changed.
    std::function<void()> suAltezzaCambiata;
    // Applies a frame rate to the running session; its answer is not used.
    std::function<bool(std::int64_t)> onFrameRateChangeRequested;

    // The peer is a phone or tablet: fitting and the density are forced and locked.
    bool bloccataPerIOS() const { return bloccataPerIOS_; }
    void setBloccataPerIOS(bool bloccata);
    // Setting it reloads the section from that device's saved settings.
    const std::optional<std::string>& dispositivo() const { return dispositivo_; }
    void setDispositivo(std::optional<std::string> dispositivo);
    bool suWiFi() const { return suWiFi_; }
    void setSuWiFi(bool wifi);
    // The virtual screen cannot keep its frame rate: offer the switch to 30.
    bool schermoInAffanno() const { return schermoInAffanno_; }
    void setSchermoInAffanno(bool inAffanno);
    // The other device's screen in pixels; shown from the next fit refresh.
    const std::optional<Pixel>& schermoAltroMacPixel() const { return schermoAltroMacPixel_; }
    void setSchermoAltroMacPixel(std::optional<Pixel> pixel) { schermoAltroMacPixel_ = pixel; }
    // Stored only; applica shows a configuration.
    const VirtualDisplayConfig& displayConfig() const { return displayConfig_; }
    void setDisplayConfig(const VirtualDisplayConfig& config) { displayConfig_ = config; }

    // Shows a whole configuration without saving it.
    void applica(const VirtualDisplayConfig& config);
    // Takes the other device's size, the lock and the configuration of
    // another section; nothing when it is this one.
    void copiaStato(const SezioneSchermoVirtuale& da);
    // Back to the saved settings of `dispositivo`, with no lock and no
    // known size of the other device.
    void ricarica();

    // The section of the running session, while it lives.
    static SezioneSchermoVirtuale* inSessione();
    // Keeps the section (weakly) as the one in session and posts
    // notificaInSessione, also when it is the same section again.
    static void impostaInSessione(SezioneSchermoVirtuale* sezione);
    // Asks whether to end the session to apply a change: true for
    // Disconnect. A modal warning by default; tests put their answer here.
    static std::function<bool()> confermaModifica;
    static bool mostraConferma();

  private:
    // The confirmation's outcome for the action that asked.
    enum class Risposta { scollega, chiudi, superata };

    void costruisci();

    bool sessioneAttiva() const;
    TendinaFotogrammi statoFotogrammi() const;
    Risposta chiedi();
    // Saves when no session runs; in session asks, saves and requests the
    // disconnection, or calls `ripristina`. False when the section is gone.
    bool salvaOConferma(const std::function<void()>& ripristina);
    void salva() const;
    void chiediDisconnessione();

    void aggiornaRiepilogo();
    void aggiornaColoriEtichette();
    void aggiornaDensitaAmmesse();
    void aggiornaAdatta();
    void aggiornaFotogrammi();
    void aggiornaRitmo();
    void aggiornaBloccoIOS();
    void mostraConfigurazione();
    void mostraDimensioni(const VirtualDisplayMode& mode);
    void selezionaPreset(VirtualDisplayConfig::Preset preset);
    void selezionaDensita(double densita);
    void selezionaFrequenzaVicina(double frequenza);
    void selezionaFrequenzaEsatta(double frequenza);
    void segnalaAltezzaDopo();
    void ripristinaInterruttoreDopo(Interruttore* interruttore, bool stato);

    void presetChanged(int indice);
    void hiDPIChanged(bool acceso);
    void guiDensityChanged(int indice);
    void fotogrammiChanged(int indice);
    void passaA30();
    void refreshRateChanged(int indice);
    void adattaChanged(bool acceso);
    void customFieldChanged();

    bool bloccataPerIOS_ = false;
    Lockdown::Lucchetto* lucchettoAdatta_ = nullptr;
    Lockdown::Lucchetto* lucchettoDensita_ = nullptr;
    VirtualDisplayConfig displayConfig_;
    std::optional<std::string> dispositivo_;
    QComboBox* presetPopUp_ = nullptr;
    Interruttore* hiDPISwitch_ = nullptr;
    QLabel* hiDPILabel_ = nullptr;
    QLabel* densitaLabel_ = nullptr;
    Interruttore* adattaSwitch_ = nullptr;
    QLabel* adattaHint_ = nullptr;
    QLabel* adattaWarning_ = nullptr;
    QComboBox* fotogrammiPopUp_ = nullptr;
    QLabel* fotogrammiLabel_ = nullptr;
    QLabel* fotogrammiHint_ = nullptr;
    QLabel* ritmoWarning_ = nullptr;
    QPushButton* pulsantePassaA30_ = nullptr;
    QWidget* ritmoBox_ = nullptr;
    bool suWiFi_ = false;
    bool schermoInAffanno_ = false;
    std::optional<Pixel> schermoAltroMacPixel_;
    QComboBox* guiDensityPopUp_ = nullptr;
    QWidget* customRowContainer_ = nullptr;
    QLineEdit* customWidthField_ = nullptr;
    QLineEdit* customHeightField_ = nullptr;
    QComboBox* customRefreshPopUp_ = nullptr;
    QLabel* displaySummaryLabel_ = nullptr;
    // Rises whenever the host replaces what the section shows, so that an
    // answer given in a confirmation that outlived it is not applied.
    std::uint64_t generazione_ = 0;
};

} // namespace orvanto
