#pragma once

#include "platform/dispatch/Clock.hpp"
#include "receiver/pipeline/DisplayWindowCore.hpp"

#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class QScreen;

namespace orvanto {

class CursorOverlay;
class CursorTheme;
class Displays;
class RenderSurface;
class VistaOspite;
class WorkQueue;
struct RenderDevice;

// The window that shows the extended screen on one monitor: its content is
// the GL surface the renderer draws into, with the pointer overlay when the
// pointer channel is on. Windowed (for tests) an ordinary window of the
// given size centred on the screen; otherwise an ordinary window of most of
// the screen, taken to full screen by its owner and back to that size out
// of it. Full-screen transitions are confirmed by the X server (the window
// manager's _NET_WM_STATE), not by the request. Main thread only; its one
// key, F11, takes it in and out of full screen (no global menu bar here
// offers that), and it handles no mouse events.
class DisplayWindow final : public QWidget, public DisplayWindowCore {
    Q_OBJECT
  public:
    // What the window needs besides screen, device, mode and size; each defaults to
    // the process's own.
    struct Ambiente {
        WorkQueue* main = nullptr;
        std::shared_ptr<Displays> displays;
        std::shared_ptr<CursorTheme> theme;
        const Clock* clock = nullptr;
    };

    // Hidden until shown; destroyed later on the event loop once its last
    // owner, or the closing list, lets it go. `windowSize` in points.
    static std::shared_ptr<DisplayWindow> make(QScreen* targetScreen, const RenderDevice& device,
                                               bool windowed, QSize windowSize, Ambiente ambiente);
    static std::shared_ptr<DisplayWindow> make(QScreen* targetScreen, const RenderDevice& device,
                                               bool windowed, QSize windowSize);
    ~DisplayWindow() override;

    // The surface the renderer draws into: the window's content view.
    RenderSurface& metalLayer();
    VistaOspite& vista() { return *vista_; }
    QScreen* targetScreen() const { return targetScreen_; }
    // Present when the pointer channel is on.
    CursorOverlay* cursorOverlay() const { return cursorOverlay_.get(); }
    // The monitor under the window (its RandR output), else the primary's;
    // 0 when the X server lists none.
    std::uint32_t displayID() const;

    void mostra() override;
    bool visibile() const override;
    // The text shown on black until the first picture is on screen.
    QLabel* attesa() const { return attesa_; }
    bool inTuttoSchermo() const override { return tuttoSchermo_; }
    void alternaTuttoSchermo() override;

  protected:
    void ordinaFuoriEChiudi() override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class StatoFinestra;

    DisplayWindow(QScreen* targetScreen, const RenderDevice& device, bool windowed, QSize windowSize,
                  Ambiente ambiente);
    // The window manager's state of this window changed.
    void statoCambiato(bool fullScreen);
    // Frames go straight to the screen only while no widget shows over the
    // picture (the disconnect cover, the HUD): a widget over it is composed
    // with it.
    void seguiCoperture();
    // Our floating panels (the connection bar) stay above this window: a
    // window manager puts a full-screen window above every stay-on-top
    // window, but keeps a window's transients above it.
    void tieniSopra(QWidget& pannello);
    void tieniPannelliSopra();
    void lasciaPannelli();

    QScreen* targetScreen_;
    std::shared_ptr<Displays> displays_;
    std::shared_ptr<CursorTheme> theme_;
    VistaOspite* vista_;
    QLabel* attesa_;
    std::unique_ptr<CursorOverlay> cursorOverlay_;
    std::unique_ptr<StatoFinestra> statoFinestra_;
    bool tuttoSchermo_ = false;
    bool chiudendo_ = false;
};

} // namespace orvanto
