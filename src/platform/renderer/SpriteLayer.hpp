#pragma once

#include "platform/cursorimage/CursorImage.hpp"

#include <memory>

namespace orvanto {

// An image drawn above the picture of a RenderSurface, placed as a layer of
// the platform's compositor would be: a size in points, an anchor point and
// the position of that anchor in the surface, y growing upwards.
struct SpriteLayer {
    std::shared_ptr<const CursorPixels> contents;
    // Its size in points; the image keeps its proportions inside it.
    double boundsWidth = 0;
    double boundsHeight = 0;
    // The point of the layer that sits at `position`, in units of its size,
    // from its lower-left corner.
    double anchorX = 0.5;
    double anchorY = 0.5;
    // In the surface's points, from its lower-left corner.
    double positionX = 0;
    double positionY = 0;
    // Pixels of the image per point.
    double contentsScale = 1;
    bool hidden = true;

    bool operator==(const SpriteLayer&) const = default;
};

} // namespace orvanto
