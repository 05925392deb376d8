#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanto {

struct CursorPixels;

namespace CursorPng {

// The image as an RGBA PNG with straight (not premultiplied) alpha, so that
// a half-transparent pixel keeps its colour; none when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> encode(const CursorPixels& pixels);

} // namespace CursorPng
} // namespace orvanto
