#include "sender/CursorShapeDetector.hpp"

#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/CursorPng.hpp"

namespace orvanto {

CursorShapeDetector::CursorShapeDetector(std::shared_ptr<CursorImage> immagine)
    : immagine_(std::move(immagine)) {}

CursorShapeDetector::~CursorShapeDetector() = default;

std::optional<CursorSpritePayload> CursorShapeDetector::nuovaForma() {
    if (!immagine_) return std::nullopt;
    const auto seed = immagine_->serial();
    if (gestita_ && seed == lastSeed_) return std::nullopt;
    gestita_ = true;
    lastSeed_ = seed;

    const auto pixels = immagine_->image();
    if (!pixels || !CursorSpritePayload::limits.admitsPixels(pixels->width, pixels->height))
        return std::nullopt;
    auto png = CursorPng::encode(*pixels);
    if (!png || png->size() > CursorSpritePayload::limits.pngBytes()) return std::nullopt;
    // X11 has no backing scale: a point is a pixel.
    return CursorSpritePayload{pixels->serial, pixels->hotX,   pixels->hotY,
                               pixels->width,  pixels->height, std::move(*png)};
}

} // namespace orvanto
