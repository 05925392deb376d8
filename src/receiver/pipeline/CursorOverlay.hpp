#pragma once

#include "foundation/stream/CursorPacket.hpp"
#include "platform/dispatch/Clock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvanto {

class CursorTheme;
class RenderSurface;
struct CursorPixels;
struct SpriteLayer;

// The sender's pointer above the received picture: its position, shape and
// visibility from the cursor records, on the surface's pointer layer, which
// the renderer draws in the same frame after the video. Main thread only.
class CursorOverlay {
  public:
    struct Sprite {
        std::shared_ptr<const CursorPixels> image;
        double pointWidth = 0;
        double pointHeight = 0;
        // From the image's top-left corner, in points.
        double hotSpotX = 0;
        double hotSpotY = 0;
    };

    // Standard shapes come from `theme`. The window that owns `parent` owns
    // the overlay too, and lets it go first.
    CursorOverlay(RenderSurface& parent, CursorTheme& theme, const Clock& clock = Clock::steady());

    // Every record received, in order of arrival.
    void update(const CursorPacket& packet);
    // An image the sender forwarded, sizes in points; from then on the
    // standard shapes are no longer used. A side of 0 points is ignored, a
    // side over 256 points is held at 256, the hot spot inside the sprite.
    void applySprite(std::shared_ptr<const CursorPixels> image, double pointWidth, double pointHeight,
                     double hotSpotX, double hotSpotY);

    // After every change of the pointer layer: the picture must be drawn
    // again for the pointer to move.
    std::function<void()> suCambio;

    const SpriteLayer& layer() const;
    CursorType currentType() const { return currentType_; }
    bool hasForwardedSprite() const { return hasForwardedSprite_; }

  private:
    SpriteLayer& pointer();
    void applyType(CursorType type);
    std::optional<Sprite> makeSprite(CursorType type);
    void changed(const SpriteLayer& before);

    RenderSurface* parentLayer_;
    CursorTheme& theme_;
    const Clock& clock_;
    CursorType currentType_ = CursorType::arrow;
    bool hasForwardedSprite_ = false;
    std::map<CursorType, Sprite> spriteCache_;
    std::optional<std::uint32_t> lastSequence_;
    // Empty: the distant past.
    std::optional<Clock::TimePoint> lastUpdateAt_;
    // The geometry line last written: a pointer moving over the same
    // geometry has nothing new to say.
    std::string rigaGeometria_;
};

} // namespace orvanto
