#pragma once

#include "foundation/stream/CursorSpritePayload.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvanto {

class CursorImage;

// Notices when the pointer's shape changes and makes the sprite of the new
// shape. The image is read only when the shape's serial changes. Main queue only.
class CursorShapeDetector {
  public:
    // Without a layer (no XFixes) the detector never reports a shape.
    explicit CursorShapeDetector(std::shared_ptr<CursorImage> immagine);
    ~CursorShapeDetector();

    // The new shape's sprite; none when the shape has not changed since the
    // last call, or cannot be read, or does not fit within the sprite limits.
    std::optional<CursorSpritePayload> nuovaForma();

  private:
    std::shared_ptr<CursorImage> immagine_;
    // Whether a shape has been handled, and the serial it had: a shape that
    // cannot be read is not retried until the serial changes again.
    bool gestita_ = false;
    std::optional<std::uint32_t> lastSeed_;
};

} // namespace orvanto
