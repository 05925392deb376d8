#pragma once

#include "platform/dispatch/Clock.hpp"
#include "receiver/DiagnosticResult.hpp"
#include "receiver/HUDStats.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {

class CursorOverlay;
class MetalRenderer;
class RenderSurface;
struct DisplayInfo;

// Every window the receiver engine drives, as small interfaces: the windows
// of src/receiver/ui implement them, engine tests record them. Main thread
// only, except where a member says otherwise.
class FinestreRicevitore {
public:
    // The display window of one pipeline run.
    class Schermo {
    public:
        virtual ~Schermo() = default;
        // The monitor the window shows on (its RandR output), else the primary's.
        virtual std::uint32_t displayID() const = 0;
        // In front, with the keyboard, the application active.
        virtual void mostraDavanti() = 0;
        virtual bool visibile() const = 0;
        virtual bool inTuttoSchermo() const = 0;
        virtual void alternaTuttoSchermo() = 0;
        // Closes, leaving full screen first, at the latest after `riserva`.
        virtual void chiudi(Clock::Duration riserva) = 0;
        // The user asked to close the window.
        virtual void suChiusuraRichiesta(std::function<void()> azione) = 0;
        // The drawable changed size: the picture must be drawn again.
        virtual void suRiallineamento(std::function<void()> azione) = 0;
        // The renderer's surface; the display link's thread.
        virtual RenderSurface& superficie() = 0;
        // Present while the pointer channel is on.
        virtual CursorOverlay* cursorOverlay() = 0;
    };

    // The beat of one display window.
    class Battito {
    public:
        virtual ~Battito() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
        // Asks for a beat as soon as the display can take a frame: a new
        // picture waits for no refresh period. Callable from any thread, and
        // harmless once the beat is gone.
        virtual std::function<void()> sveglia() = 0;
    };

    class HUD {
    public:
        virtual ~HUD() = default;
        virtual void attach(Schermo& schermo) = 0;
        virtual void toggle() = 0;
        virtual void impostaStatsProvider(std::function<HUDStats()> provider) = 0;
    };

    // The card over the received screen.
    class Copertina {
    public:
        virtual ~Copertina() = default;
        virtual void show() = 0;
        virtual void hide() = 0;
        virtual void showFailure(const std::string& title, const std::string& message,
                                 const std::string& buttonTitle) = 0;
        virtual void suPulsante(std::function<void()> azione) = 0;
    };

    // The self-check window.
    class Diagnostica {
    public:
        virtual ~Diagnostica() = default;
        std::function<void()> onDiagnosticsRetry;
        std::function<void()> onDiagnosticsBack;
        std::function<void()> onExitMode;
        virtual void prepareDiagnostics(const std::vector<DiagnosticResult>& results) = 0;
        virtual void showDiagnostics() = 0;
        virtual void updateDiagnostic(int index, const DiagnosticResult& result) = 0;
        virtual void finishDiagnostics(const std::string& title, const std::string& body, bool healthy) = 0;
        virtual void mostraDavanti() = 0;
        virtual void ordinaFuori() = 0;
    };

    // The status item.
    class Icona {
    public:
        virtual ~Icona() = default;
        std::function<void()> disconnectHandler;
        virtual void setStatus(const std::string& testo) = 0;
        virtual void remove() = 0;
    };

    virtual ~FinestreRicevitore() = default;

    // Device pixels per point of `monitor`; 1 when the monitor is unknown.
    virtual double scala(const DisplayInfo& monitor) = 0;
    // None when the renderer cannot be made (reason logged).
    virtual std::unique_ptr<MetalRenderer> creaRenderer() = 0;
    // On `monitor`, made for the renderer's device; `larghezza` × `altezza`
    // points when windowed.
    virtual std::unique_ptr<Schermo> apriSchermo(const DisplayInfo& monitor, const MetalRenderer& renderer,
                                                 bool windowed, int larghezza, int altezza) = 0;
    // None when the window's monitor is unknown. `tick` runs on the beat's thread.
    virtual std::unique_ptr<Battito> creaBattito(Schermo& schermo, std::function<void()> tick) = 0;
    virtual std::unique_ptr<Copertina> creaCopertina(Schermo& schermo) = 0;
    virtual std::unique_ptr<HUD> creaHUD() = 0;
    virtual std::unique_ptr<Diagnostica> creaDiagnostica() = 0;
    // Shown at once.
    virtual std::unique_ptr<Icona> creaIcona() = 0;
    // Calls `azione` on Ctrl+Alt+H in any window of the application, until
    // the returned token is destroyed.
    virtual std::shared_ptr<void> tastoHUD(std::function<void()> azione) = 0;
    // Brings the application in front of the others.
    virtual void attivaApplicazione() = 0;
    // Installs the receiver-only edition's own one-entry main menu (Quit).
    virtual void menuSoloEsci() = 0;
    // Leaves the application with no main menu.
    virtual void togliMenu() = 0;
};

} // namespace orvanto
