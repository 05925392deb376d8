#pragma once

#include "mirror/FinestraSpecchio.hpp"
#include "mirror/GeometriaSpecchio.hpp"
#include "mirror/GuardiaSpecchio.hpp"
#include "mirror/ModelloSpecchio.hpp"
#include "platform/capturedevices/CaptureDevices.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QWidget;

namespace orvanto {

class DispatchQueue;
class FinestraSenzaBordi;
class FotogrammiSpecchio;
struct ImmagineSpecchio;
class TondoChiusura;
class VistaSpecchio;
class WorkQueue;

// One mirrored iPhone or iPad in a borderless window drawn as the device:
// its body, bezel, notch or island, home ring and side buttons around the
// live picture, with the device's sound. Once a second it restarts a capture
// that sends nothing or the same picture, and marks a device that is listed
// but gone from the USB bus as a ghost. Made with `crea`: its closures,
// timer and frame posts hold it weakly. Everything but the frame work runs
// on `principale`, the main queue.
class SCFinestraSpecchio final : public FinestraSpecchio,
                                 public std::enable_shared_from_this<SCFinestraSpecchio> {
  public:
    // Shared by every window: the phones on the USB bus now.
    static std::function<TelefoniSullaUSB::Conteggio()> contaTelefoni;
    // The capture record of a listed device by its id (by default the
    // engine's list); none when the device is not among them.
    static std::function<std::optional<DispositivoCattura>(const std::string& id)> cattura;
    // The sound server the device's sound plays through (by default the process's).
    static std::function<std::shared_ptr<SystemAudioTap>()> serverAudio;
    // Whether this user may read the device's sound node (by default the engine's rule).
    static std::function<bool(const DispositivoCattura&)> suonoLeggibile;

    static std::shared_ptr<SCFinestraSpecchio> crea(const DispositivoUSB& dispositivo, WorkQueue& principale);
    static std::shared_ptr<SCFinestraSpecchio> crea(const DispositivoUSB& dispositivo);
    ~SCFinestraSpecchio() override;

    void mostra(double spostamento) override;
    void portaDavanti() override;
    void riprendi(const DispositivoUSB& dispositivo) override;
    void dispositivoSparito() override;
    void applicaImpostazioni() override;
    void chiudi() override;
    std::string nome() const override { return dispositivo_.nome; }

    // The watch's tick, which the one-second timer runs.
    void ogniSecondo();

    // What the window shows, for tests and the screenshots.
    QWidget* finestra() const;
    QLabel* etichetta() const { return etichetta_; }
    TondoChiusura* tondo() const { return tondo_; }
    QWidget* rigaEsc() const { return rigaEsc_; }
    QWidget* pannello() const { return pannello_; }
    const std::optional<GeometriaSpecchio>& geometria() const { return geometria_; }
    const ModelloSpecchio& modello() const { return modello_; }
    bool inCattura() const { return sessione_ != nullptr; }
    bool conSuono() const { return conSuono_; }
    bool fantasma() const;
    bool chiusa() const { return chiusa_; }
    // How many times a new picture size laid the window out.
    int cambiMisura() const { return cambiMisura_; }

  private:
    SCFinestraSpecchio(DispositivoUSB dispositivo, WorkQueue& principale);

    void avviaCattura();
    void fermaCattura();
    void catturaRifiutata();
    void nuovaMisura(int larghezza, int altezza);
    void ridisegna();
    void disponi();
    void aggiornaEsc();
    void disponiPannello();
    void mostraTondo(bool visibile);
    void mostraTesto(const std::string& testo);
    void nascondiTesto();
    void premutoTondo();

    DispositivoUSB dispositivo_;
    WorkQueue& principale_;
    // The frame queue, "specchio.fotogrammi"; outlives every session.
    std::unique_ptr<DispatchQueue> coda_;
    // What the frame queue shares with the window.
    std::shared_ptr<FotogrammiSpecchio> fotogrammi_;
    QPointer<FinestraSenzaBordi> finestra_;
    VistaSpecchio* vista_ = nullptr;
    QWidget* pannello_ = nullptr;
    QLabel* etichetta_ = nullptr;
    TondoChiusura* tondo_ = nullptr;
    QWidget* rigaEsc_ = nullptr;
    std::unique_ptr<SessioneCattura> sessione_;
    bool conSuono_ = false;
    // Tells a finished session from the one running now.
    unsigned generazione_ = 0;
    // The still on screen, so that a repaint converts a new one only.
    std::shared_ptr<const ImmagineSpecchio> fotoMostrata_;
    std::optional<std::pair<int, int>> misura_;
    ModelloSpecchio modello_;
    std::optional<GeometriaSpecchio> geometria_;
    std::optional<DispatchTimer> orologio_;
    bool chiusa_ = false;
    bool davanti_ = false;
    bool sparito_ = false;
    int cambiMisura_ = 0;
};

} // namespace orvanto
