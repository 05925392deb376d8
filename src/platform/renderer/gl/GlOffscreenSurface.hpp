#pragma once

// For tests and benchmarks only: a RenderSurface that is a frame buffer in a
// GL context of its own, read back with glReadPixels.

#include "platform/renderer/RenderSurface.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvanto {

class GlOffscreenSurface final : public RenderSurface {
  public:
    // A frame buffer of width × height pixels, shown at `scale` pixels a point.
    GlOffscreenSurface(const RenderDevice& device, int width, int height, double scale = 1) {
        context_.setFormat(GlRenderer::format(device));
        surface_.setFormat(GlRenderer::format(device));
        surface_.create();
        if (!context_.create() || !context_.makeCurrent(&surface_)) return;
        frameBuffer_ = std::make_unique<QOpenGLFramebufferObject>(width, height);
        setDrawableSize({width, height});
        setBounds({width / scale, height / scale});
        setContentsScale(scale);
    }

    ~GlOffscreenSurface() override {
        // Objects of the context go while it is current.
        if (context_.makeCurrent(&surface_)) frameBuffer_.reset();
    }

    bool valid() const { return frameBuffer_ && frameBuffer_->isValid(); }

    bool acquire() override {
        ++acquires;
        return onScreen && valid() && context_.makeCurrent(&surface_) && frameBuffer_->bind();
    }
    void present() override { ++presents; }

    // RGBA bytes of the frame buffer, rows from the top.
    std::vector<std::uint8_t> pixels() {
        context_.makeCurrent(&surface_);
        frameBuffer_->bind();
        const int width = frameBuffer_->width();
        const int height = frameBuffer_->height();
        std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * height * 4);
        QOpenGLExtraFunctions& gl = *context_.extraFunctions();
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<std::uint8_t> rows(bottomUp.size());
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row), row,
                        rows.begin() + static_cast<std::ptrdiff_t>(y * row));
        return rows;
    }

    // Waits for the GPU to finish what was drawn.
    void finish() {
        context_.makeCurrent(&surface_);
        context_.extraFunctions()->glFinish();
    }

    bool onScreen = true;
    int acquires = 0;
    int presents = 0;

  private:
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    std::unique_ptr<QOpenGLFramebufferObject> frameBuffer_;
};

} // namespace orvanto
