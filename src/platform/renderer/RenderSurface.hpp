#pragma once

#include "platform/renderer/SpriteLayer.hpp"

#include <cstdint>
#include <optional>

namespace orvanto {

// What a Renderer draws into: the display window's GL surface, or a texture
// in tests. It knows its size in pixels and in points, and carries the
// pointer's layer, drawn above each picture. GUI thread only, like the
// drawing itself.
class RenderSurface {
  public:
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    struct PointSize {
        double width = 0;
        double height = 0;
        bool operator==(const PointSize&) const = default;
    };

    virtual ~RenderSurface() = default;

    // Makes this surface the target of the next draw (its context current,
    // its frame buffer bound); false when it has none now: not on screen, or
    // its context cannot be made current.
    virtual bool acquire() = 0;
    // Shows what was drawn since acquire().
    virtual void present() = 0;

    // The frame's size in pixels, kept equal by its owner to its size on
    // screen times the scale.
    PixelSize drawableSize() const { return drawableSize_; }
    void setDrawableSize(PixelSize size) { drawableSize_ = size; }
    // Its size on screen in points.
    PointSize bounds() const { return bounds_; }
    void setBounds(PointSize bounds) { bounds_ = bounds; }
    // Pixels per point.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) { contentsScale_ = scale; }

    SpriteLayer& pointerLayer() { return pointerLayer_; }
    const SpriteLayer& pointerLayer() const { return pointerLayer_; }

    // The frame-timeline number of the picture the next present shows for
    // the first time; none when it shows none new (0 is a number: a
    // session's first frame on the wire). A surface that knows when what it
    // presents reaches the screen stamps the picture drawn then.
    std::optional<std::uint32_t> fotogrammaNuovo() const { return fotogrammaNuovo_; }
    void setFotogrammaNuovo(std::optional<std::uint32_t> fotogramma) { fotogrammaNuovo_ = fotogramma; }

  private:
    PixelSize drawableSize_;
    PointSize bounds_;
    double contentsScale_ = 1;
    SpriteLayer pointerLayer_;
    std::optional<std::uint32_t> fotogrammaNuovo_;
};

} // namespace orvanto
