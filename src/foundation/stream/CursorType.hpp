#pragma once

#include <cstdint>
#include <optional>

namespace orvanto {

// Pointer shapes; the raw value is what travels in a cursor record.
enum class CursorType : std::uint8_t {
    arrow,
    iBeam,
    pointingHand,
    crosshair,
    closedHand,
    openHand,
    resizeLeft,
    resizeRight,
    resizeLeftRight,
    resizeUp,
    resizeDown,
    resizeUpDown,
    disappearingItem,
    operationNotAllowed,
    dragCopy,
    dragLink,
    contextualMenu,
    iBeamVertical,
};

// None for a raw value no shape has.
inline std::optional<CursorType> cursorTypeFromRaw(std::uint8_t raw) {
    if (raw > static_cast<std::uint8_t>(CursorType::iBeamVertical)) return std::nullopt;
    return static_cast<CursorType>(raw);
}

} // namespace orvanto
