#include "platform/cursorimage/CursorPng.hpp"

#include "platform/cursorimage/CursorImage.hpp"

#include <algorithm>
#include <cstring>
#include <png.h>

namespace orvanto::CursorPng {

namespace {

std::uint8_t straight(std::uint32_t premultiplied, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
}

} // namespace

std::optional<std::vector<std::uint8_t>> encode(const CursorPixels& pixels) {
    const std::size_t count = std::size_t{pixels.width} * pixels.height;
    if (count == 0 || pixels.argb.size() != count) return std::nullopt;

    std::vector<std::uint8_t> rgba(count * 4, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels.argb[i];
        const std::uint32_t a = p >> 24;
        if (a == 0) continue;
        rgba[4 * i] = straight(p >> 16 & 0xFF, a);
        rgba[4 * i + 1] = straight(p >> 8 & 0xFF, a);
        rgba[4 * i + 2] = straight(p & 0xFF, a);
        rgba[4 * i + 3] = static_cast<std::uint8_t>(a);
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png.resize(size);
    return png;
}

} // namespace orvanto::CursorPng
