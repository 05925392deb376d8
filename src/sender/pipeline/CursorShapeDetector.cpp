#include "sender/pipeline/CursorShapeDetector.hpp"

#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/CursorPng.hpp"

#include <array>
#include <string_view>

namespace orvanto {
namespace {

// Halves a premultiplied image: each pixel averages its 2×2 block, or the
// part of it that an odd last row or column has.
CursorPixels dimezzata(const CursorPixels& pixels) {
    CursorPixels half;
    half.serial = pixels.serial;
    half.width = static_cast<std::uint16_t>((pixels.width + 1) / 2);
    half.height = static_cast<std::uint16_t>((pixels.height + 1) / 2);
    half.argb.resize(std::size_t{half.width} * half.height);
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            std::array<std::uint32_t, 4> sum{};
            std::uint32_t count = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx >= pixels.width || sy >= pixels.height) continue;
                    const std::uint32_t p = pixels.argb[std::size_t(sy) * pixels.width + std::size_t(sx)];
                    for (int c = 0; c < 4; ++c) sum[std::size_t(c)] += (p >> (8 * c)) & 0xFF;
                    ++count;
                }
            }
            std::uint32_t average = 0;
            for (int c = 0; c < 4; ++c) average |= ((sum[std::size_t(c)] + count / 2) / count) << (8 * c);
            half.argb[std::size_t(y) * half.width + std::size_t(x)] = average;
        }
    }
    return half;
}

// The shape as a sprite that fits one datagram: its own pixels when they do,
// otherwise halved until they do. Its size in points stays that of the
// shape, so the receiver draws it as large, only less sharp.
std::optional<CursorSpritePayload> spriteDi(const CursorPixels& shape, std::uint32_t id) {
    const auto& limits = CursorSpritePayload::limits;
    const CursorPixels* pixels = &shape;
    CursorPixels smaller;
    for (;;) {
        if (limits.admitsPixels(pixels->width, pixels->height)) {
            if (auto png = CursorPng::encode(*pixels); png && png->size() <= limits.pngBytes()) {
                // X11 has no backing scale: a point is a pixel.
                return CursorSpritePayload{id, shape.hotX, shape.hotY, shape.width, shape.height, std::move(*png)};
            }
        }
        if (pixels->width <= 1 && pixels->height <= 1) return std::nullopt;
        smaller = dimezzata(*pixels);
        pixels = &smaller;
    }
}

// The plain arrow, with its tip as the hot spot: black outline, white body.
CursorPixels freccia(std::uint32_t serial) {
    static constexpr std::array<std::string_view, 19> righe{
        "B           ", "BB          ", "BWB         ", "BWWB        ", "BWWWB       ",
        "BWWWWB      ", "BWWWWWB     ", "BWWWWWWB    ", "BWWWWWWWB   ", "BWWWWWWWWB  ",
        "BWWWWWWWWWB ", "BWWWWWWBBBBB", "BWWWBWWB    ", "BWWBBWWB    ", "BWB  BWWB   ",
        "BB   BWWB   ", "B     BWWB  ", "      BWWB  ", "       BB   ",
    };
    CursorPixels arrow;
    arrow.serial = serial;
    arrow.width = static_cast<std::uint16_t>(righe[0].size());
    arrow.height = static_cast<std::uint16_t>(righe.size());
    for (const auto riga : righe)
        for (const char c : riga) arrow.argb.push_back(c == 'B' ? 0xFF000000u : c == 'W' ? 0xFFFFFFFFu : 0u);
    return arrow;
}

} // namespace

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
    const bool leggibile = pixels && pixels->width >= 1 && pixels->height >= 1 &&
                           pixels->argb.size() == std::size_t{pixels->width} * pixels->height;
    if (leggibile)
        if (auto sprite = spriteDi(*pixels, pixels->serial)) return sprite;
    // A new shape that cannot be sent goes out as the plain arrow under the
    // new shape's id, so that the receiver stops drawing the previous one.
    const auto id = leggibile ? std::optional(pixels->serial) : seed;
    if (!id) return std::nullopt;
    return spriteDi(freccia(*id), *id);
}

} // namespace orvanto
