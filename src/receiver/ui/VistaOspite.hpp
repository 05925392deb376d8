#pragma once

#include "platform/renderer/RenderSurface.hpp"

#include <QOpenGLWidget>
#include <cstdint>
#include <functional>

namespace orvanto {

struct RenderDevice;

// The display window's content: the GL surface the renderer draws into,
// kept at the view's size on screen times the screen's scale. Frames are
// drawn between Qt's paints, straight into the view's frame buffer, and
// shown by asking for a paint; the paint itself draws nothing, so a frame
// stays until the next one replaces it.
class VistaOspite final : public QOpenGLWidget, public RenderSurface {
    Q_OBJECT
  public:
    VistaOspite(const RenderDevice& device, QWidget* parent);

    bool acquire() override;
    void present() override;
    // Frames presented so far.
    std::uint64_t presentati() const { return presentati_; }

    // Brings the drawable size and the scale in line with the view on
    // screen; logs a change of the drawable size.
    void riallineaSuperficie();

    // After every change of the drawable size. The window system resizes a
    // window some time after it was asked to, and a resized frame buffer is
    // black: the picture must be drawn again then, not at the request.
    std::function<void()> suRiallineamento;

  protected:
    void resizeGL(int width, int height) override;
    void paintGL() override {}
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    std::uint64_t presentati_ = 0;
    // The newest picture presented and not yet swapped onto the screen.
    std::uint32_t fotogrammaDaScambiare_ = 0;
};

} // namespace orvanto
