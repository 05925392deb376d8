#pragma once

#include "platform/renderer/RenderSurface.hpp"

#include <QOpenGLWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QWindow;

namespace orvanto {

struct RenderDevice;

// The display window's content: the GL surface the renderer draws into,
// kept at the view's size on screen times the screen's scale.
//
// While nothing is shown over the view, frames go straight to a native
// window of their own laid over it (the glass) and are swapped at once:
// composing the view with the rest of the window costs a full-screen pass
// more per frame, which on a software rasteriser doubles the time to the
// screen. Once a widget shows over the view, frames are drawn between Qt's
// paints straight into the view's frame buffer and shown by asking for a
// paint; the paint itself draws nothing, so a frame stays until the next one
// replaces it. Both ways draw with the view's one context.
class VistaOspite final : public QOpenGLWidget, public RenderSurface {
    Q_OBJECT
  public:
    // `parent` also holds the glass, beside the view.
    VistaOspite(const RenderDevice& device, QWidget* parent);

    bool acquire() override;
    void present() override;
    // Frames presented so far.
    std::uint64_t presentati() const { return presentati_; }

    // Brings the drawable size and the scale in line with the view on
    // screen; logs a change of the drawable size.
    void riallineaSuperficie();

    // Whether frames may go to the glass: false while a widget shows over
    // the view. Only on an X server, where the glass can take the view's
    // context.
    void usaVetro(bool libero);
    bool suVetro() const { return suVetro_; }
    // The widget that holds the glass, a sibling of the view.
    QWidget* contenitoreVetro() const { return contenitore_; }

    // After every change of the drawable size, and of the surface frames
    // go to. The window system resizes a window some time after it was
    // asked to, and a resized frame buffer is black: the picture must be
    // drawn again then, not at the request.
    std::function<void()> suRiallineamento;

  signals:
    // The frame presented last is on screen. Always from the event loop,
    // never from inside a present.
    void scambiato();

  protected:
    void resizeGL(int width, int height) override;
    void paintGL() override {}
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void mostraVetro();
    // The picture presented for the first time is on screen.
    void disegnato();

    std::uint64_t presentati_ = 0;
    // The newest picture presented and not yet swapped onto the screen.
    std::optional<std::uint32_t> fotogrammaDaScambiare_;
    QWindow* vetro_;
    QWidget* contenitore_;
    bool vetroPossibile_;
    bool libero_ = true;
    bool suVetro_ = false;
};

} // namespace orvanto
