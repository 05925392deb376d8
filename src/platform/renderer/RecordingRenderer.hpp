#pragma once

// For tests only: a renderer that draws nothing, keeps what it was asked to
// draw and fails when told to.

#include "platform/renderer/RenderSurface.hpp"
#include "platform/renderer/Renderer.hpp"

#include <vector>

namespace orvanto {

class RecordingRenderer final : public Renderer {
  public:
    struct Draw {
        std::shared_ptr<const PixelBuffer> picture;
        Viewport viewport;
        Pipeline pipeline = Pipeline::bilinear;
        SpriteLayer pointer;
    };

    // A factory that hands out `made` (which must outlive it), or none.
    static Factory factoryOf(RecordingRenderer*& made, bool sharp = true) {
        return [&made, sharp]() -> Creation {
            auto renderer = std::make_unique<RecordingRenderer>();
            renderer->sharp = sharp;
            made = renderer.get();
            return renderer;
        };
    }

    const RenderDevice& device() const override { return device_; }
    bool hasSharpPipeline() const override { return sharp; }

    bool upload(const std::shared_ptr<const PixelBuffer>& picture) override {
        if (failUploads > 0) {
            --failUploads;
            return false;
        }
        if (held != picture) ++uploads;
        held = picture;
        return true;
    }

    bool draw(RenderSurface& surface, const Viewport& viewport, Pipeline pipeline) override {
        if (failDraws > 0) {
            --failDraws;
            return false;
        }
        draws.push_back({held, viewport, pipeline, surface.pointerLayer()});
        surface.present();
        return true;
    }

    bool sharp = true;
    // The next this many calls fail.
    int failUploads = 0;
    int failDraws = 0;

    std::shared_ptr<const PixelBuffer> held;
    int uploads = 0;
    std::vector<Draw> draws;

  private:
    RenderDevice device_{RenderDevice::Api::openGL, 3, 3, "recording"};
};

} // namespace orvanto
