#include "receiver/pipeline/CursorOverlay.hpp"

#include "foundation/Decimale.hpp"
#include "platform/cursorimage/CursorTheme.hpp"
#include "platform/log/Log.hpp"
#include "platform/renderer/RenderSurface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace orvanto {
namespace {

// The theme's names of each shape, freedesktop first, in CursorType order.
using Names = std::span<const std::string_view>;
constexpr std::string_view arrow[] = {"left_ptr"};
constexpr std::string_view iBeam[] = {"text", "xterm"};
constexpr std::string_view pointingHand[] = {"pointer", "hand2"};
constexpr std::string_view crosshair[] = {"crosshair"};
constexpr std::string_view closedHand[] = {"grabbing"};
constexpr std::string_view openHand[] = {"grab", "openhand"};
constexpr std::string_view resizeLeft[] = {"w-resize", "left_side"};
constexpr std::string_view resizeRight[] = {"e-resize", "right_side"};
constexpr std::string_view resizeLeftRight[] = {"ew-resize", "sb_h_double_arrow"};
constexpr std::string_view resizeUp[] = {"n-resize", "top_side"};
constexpr std::string_view resizeDown[] = {"s-resize", "bottom_side"};
constexpr std::string_view resizeUpDown[] = {"ns-resize", "sb_v_double_arrow"};
constexpr std::string_view disappearingItem[] = {"pirate", "X_cursor"};
constexpr std::string_view operationNotAllowed[] = {"not-allowed", "crossed_circle"};
constexpr std::string_view dragCopy[] = {"copy", "dnd-copy"};
constexpr std::string_view dragLink[] = {"alias", "dnd-link"};
constexpr std::string_view contextualMenu[] = {"context-menu"};
constexpr std::string_view iBeamVertical[] = {"vertical-text"};
constexpr std::array<Names, 18> themeNames{
    arrow,      iBeam,          pointingHand,     crosshair,           closedHand,
    openHand,   resizeLeft,     resizeRight,      resizeLeftRight,     resizeUp,
    resizeDown, resizeUpDown,   disappearingItem, operationNotAllowed, dragCopy,
    dragLink,   contextualMenu, iBeamVertical};

constexpr double largestSide = 256;

// One geometry line every 5 seconds for the whole process.
std::mutex layoutLogLock;
std::optional<Clock::TimePoint> lastLayoutLogAt;

bool layoutLogDue(Clock::TimePoint now) {
    std::lock_guard guard(layoutLogLock);
    if (lastLayoutLogAt && now - *lastLayoutLogAt < std::chrono::seconds(5)) return false;
    lastLayoutLogAt = now;
    return true;
}

std::string whole(double value) {
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

} // namespace

CursorOverlay::CursorOverlay(RenderSurface& parent, CursorTheme& theme, const Clock& clock)
    : parentLayer_(&parent), theme_(theme), clock_(clock) {
    SpriteLayer& layer = pointer();
    layer = SpriteLayer{};
    layer.hidden = true;
    layer.contentsScale = parent.contentsScale();
}

SpriteLayer& CursorOverlay::pointer() {
    return parentLayer_->pointerLayer();
}
const SpriteLayer& CursorOverlay::layer() const {
    return parentLayer_->pointerLayer();
}

void CursorOverlay::changed(const SpriteLayer& before) {
    if (pointer() != before && suCambio) suCambio();
}

void CursorOverlay::applySprite(std::shared_ptr<const CursorPixels> image, double pointWidth,
                                double pointHeight, double hotSpotX, double hotSpotY) {
    if (!(pointWidth > 0 && pointHeight > 0) || !image || image->width == 0) return;
    pointWidth = std::min(pointWidth, largestSide);
    pointHeight = std::min(pointHeight, largestSide);
    hotSpotX = std::clamp(hotSpotX, 0.0, pointWidth);
    hotSpotY = std::clamp(hotSpotY, 0.0, pointHeight);
    hasForwardedSprite_ = true;
    const SpriteLayer before = pointer();
    SpriteLayer& layer = pointer();
    layer.contentsScale = std::max(1.0, std::round(image->width / pointWidth));
    layer.contents = std::move(image);
    layer.boundsWidth = pointWidth;
    layer.boundsHeight = pointHeight;
    layer.anchorX = hotSpotX / pointWidth;
    layer.anchorY = 1 - hotSpotY / pointHeight;
    changed(before);
}

std::optional<CursorOverlay::Sprite> CursorOverlay::makeSprite(CursorType type) {
    const double scale = parentLayer_->contentsScale() > 0 ? parentLayer_->contentsScale() : 1;
    auto pixels = theme_.load(themeNames[static_cast<std::size_t>(type)], scale);
    if (!pixels || pixels->width == 0 || pixels->height == 0) return std::nullopt;
    Sprite sprite;
    sprite.pointWidth = pixels->width / scale;
    sprite.pointHeight = pixels->height / scale;
    sprite.hotSpotX = pixels->hotX / scale;
    sprite.hotSpotY = pixels->hotY / scale;
    sprite.image = std::make_shared<const CursorPixels>(std::move(*pixels));
    return sprite;
}

void CursorOverlay::applyType(CursorType type) {
    auto cached = [this](CursorType wanted) -> const Sprite* {
        auto found = spriteCache_.find(wanted);
        if (found != spriteCache_.end()) return &found->second;
        auto made = makeSprite(wanted);
        if (!made) return nullptr;
        return &spriteCache_.emplace(wanted, std::move(*made)).first->second;
    };
    const Sprite* sprite = cached(type);
    if (!sprite) sprite = cached(CursorType::arrow);
    if (!sprite) return;
    SpriteLayer& layer = pointer();
    layer.contents = sprite->image;
    layer.boundsWidth = sprite->pointWidth;
    layer.boundsHeight = sprite->pointHeight;
    layer.anchorX = sprite->pointWidth > 0 ? sprite->hotSpotX / sprite->pointWidth : 0;
    layer.anchorY = sprite->pointHeight > 0 ? 1 - sprite->hotSpotY / sprite->pointHeight : 1;
}

void CursorOverlay::update(const CursorPacket& packet) {
    const auto now = clock_.now();
    const bool accepted = !lastUpdateAt_ || now - *lastUpdateAt_ > std::chrono::seconds(1) ||
                          !lastSequence_ || CursorPacket::isNewer(packet.sequence, *lastSequence_);
    if (!accepted) return;
    lastSequence_ = packet.sequence;
    lastUpdateAt_ = now;

    const SpriteLayer before = pointer();
    SpriteLayer& layer = pointer();
    const double x = packet.x;
    const double y = packet.y;
    const double W = packet.width;
    const double H = packet.height;
    if (!packet.visible || W == 0 || H == 0 || x < 0 || y < 0 || x > W || y > H) {
        layer.hidden = true;
        changed(before);
        return;
    }

    if (!hasForwardedSprite_ && !(packet.cursorType == currentType_ && layer.contents)) {
        applyType(packet.cursorType);
        currentType_ = packet.cursorType;
    }

    const auto bounds = parentLayer_->bounds();
    const double bw = bounds.width;
    const double bh = bounds.height;
    if (!(bw > 0 && bh > 0)) {
        changed(before);
        return;
    }

    // Fitted as the renderer fits the video.
    const double aspect = W / H;
    double pictureWidth = bw, pictureHeight = bh, offsetX = 0, offsetY = 0;
    if (aspect > bw / bh) {
        pictureHeight = bw / aspect;
        offsetY = (bh - pictureHeight) / 2;
    } else if (aspect < bw / bh) {
        pictureWidth = bh * aspect;
        offsetX = (bw - pictureWidth) / 2;
    }
    const double sx = pictureWidth / W;
    const double sy = pictureHeight / H;

    char factors[64];
    std::snprintf(factors, sizeof factors, "%.4f×%.4f", sx, sy);
    std::string riga = "📐 layer " + whole(bw) + "×" + whole(bh) + " punti · scala " +
                       decimale(parentLayer_->contentsScale()) + "× · pacchetto " + whole(W) + "×" + whole(H) +
                       " · video " + whole(pictureWidth) + "×" + whole(pictureHeight) + " a (" + whole(offsetX) +
                       "," + whole(offsetY) + ") · fattore " + factors;
    if (riga != rigaGeometria_ && layoutLogDue(now)) {
        Log::untimed("CursorOverlay", riga);
        rigaGeometria_ = std::move(riga);
    }

    // The layer's y grows upwards, the packet's downwards.
    layer.positionX = offsetX + sx * x;
    layer.positionY = offsetY + pictureHeight - sy * y;
    layer.hidden = false;
    changed(before);
}

} // namespace orvanto
