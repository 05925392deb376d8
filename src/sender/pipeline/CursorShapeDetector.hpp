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
    // last call. A shape too large for one datagram comes scaled down until
    // it fits; one that cannot be read or sent at all comes as the plain
    // arrow under the new shape's id (none only when there is no id either).
    std::optional<CursorSpritePayload> nuovaForma();

  private:
    std::shared_ptr<CursorImage> immagine_;
    // Whether a shape has been handled, and the serial it had: a shape that
    // cannot be read is not retried until the serial changes again.
    bool gestita_ = false;
    std::optional<std::uint32_t> lastSeed_;
};

} // namespace orvanto
