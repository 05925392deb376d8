#pragma once

// For tests only: reads a PNG back into straight RGBA bytes with libpng.

#include <cstdint>
#include <cstring>
#include <optional>
#include <png.h>
#include <vector>

namespace orvanto {

struct TestPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    static std::optional<TestPng> decode(const std::vector<std::uint8_t>& png) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
        image.format = PNG_FORMAT_RGBA;
        TestPng decoded;
        decoded.width = image.width;
        decoded.height = image.height;
        decoded.rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
            png_image_free(&image);
            return std::nullopt;
        }
        return decoded;
    }

    // R, G, B, A of one pixel.
    std::vector<std::uint8_t> at(std::uint32_t x, std::uint32_t y) const {
        auto start = rgba.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * width + x);
        return {start, start + 4};
    }
};

} // namespace orvanto
