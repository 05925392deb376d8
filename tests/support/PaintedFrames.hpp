#pragma once

// The moving test pattern that TestPainter paints, and what is needed to
// judge a picture of it: its frame-number strip, the frame scaled as a window
// shows it, and the PSNR between two pictures.
//
// A frame of number N, w × h: a strip of `FrameStrip::height` rows at the top
// carries N as black and white blocks; below it three smooth waves move at
// different speeds, so that neighbouring frames differ by about 28 dB and a
// video encoder keeps the picture well above 35 dB.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace orvanto {

// Pixels as 0x00RRGGBB, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    bool empty() const { return pixels.empty(); }
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a picture of source size lies in a window that scales it to fit,
// keeping its shape, centred.
inline PixelRect fittedRect(int sourceWidth, int sourceHeight, PixelRect window) {
    const double scale = std::min(window.width / static_cast<double>(sourceWidth),
                                  window.height / static_cast<double>(sourceHeight));
    const int w = static_cast<int>(std::lround(sourceWidth * scale));
    const int h = static_cast<int>(std::lround(sourceHeight * scale));
    return {window.x + (window.width - w) / 2, window.y + (window.height - h) / 2, w, h};
}

// The part of `picture` inside `rect`, which must lie inside it.
inline Picture cropped(const Picture& picture, PixelRect rect) {
    Picture part(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y)
        std::copy_n(&picture.pixels[static_cast<std::size_t>(rect.y + y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(rect.x)],
                    rect.width, &part.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(rect.width)]);
    return part;
}

namespace FrameStrip {

inline constexpr int height = 48;
// A white start block, the number's bits from the highest, an odd-parity block.
inline constexpr int bits = 20;
inline constexpr int blocks = 1 + bits + 1;

inline void draw(Picture& frame, std::uint32_t number) {
    int ones = 0;
    for (int block = 0; block < blocks; ++block) {
        bool white = block == 0;
        if (block >= 1 && block <= bits) {
            white = (number >> (bits - block)) & 1u;
            ones += white;
        }
        if (block == blocks - 1) white = ones % 2 == 0;
        const int left = block * frame.width / blocks, right = (block + 1) * frame.width / blocks;
        for (int y = 0; y < std::min(height, frame.height); ++y)
            std::fill(&frame.at(left, y), &frame.at(left, y) + (right - left), white ? 0xffffffu : 0u);
    }
}

// The number in the strip of a frame `sourceHeight` rows tall shown at
// `shown` inside `picture`; none when a block is neither clearly black nor
// clearly white, the start block is not white or the parity is wrong (a
// frame half drawn, a pointer over it).
inline std::optional<std::uint32_t> read(const Picture& picture, PixelRect shown, int sourceHeight) {
    // The strip scales with the frame; its middle row is sampled.
    const int row = shown.y + height * shown.height / (2 * sourceHeight);
    std::uint32_t number = 0;
    int ones = 0;
    for (int block = 0; block < blocks; ++block) {
        const int centre = shown.x + (2 * block + 1) * shown.width / (2 * blocks);
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int x = centre + dx, y = row + dy;
                if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return std::nullopt;
                const std::uint32_t p = picture.at(x, y);
                sum += static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
                count += 3;
            }
        const int level = sum / count;
        if (level > 64 && level < 192) return std::nullopt;
        const bool white = level >= 192;
        if (block == 0 && !white) return std::nullopt;
        if (block >= 1 && block <= bits) {
            number = (number << 1) | (white ? 1u : 0u);
            ones += white;
        }
        if (block == blocks - 1 && white != (ones % 2 == 0)) return std::nullopt;
    }
    return number;
}

} // namespace FrameStrip

// Frame `number` of the pattern at w × h.
inline Picture paintedFrame(std::uint32_t number, int w, int h) {
    // One period of each wave, looked up per pixel.
    auto wave = [](int period, double amplitude) {
        std::vector<std::uint32_t> table(static_cast<std::size_t>(period));
        for (int i = 0; i < period; ++i)
            table[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>(std::lround(128 + amplitude * std::sin(2 * std::numbers::pi * i / period)));
        return table;
    };
    static const auto red = wave(480, 100), green = wave(360, 100), blue = wave(600, 90);
    Picture frame(w, h);
    const long n = static_cast<long>(number);
    for (int y = FrameStrip::height; y < h; ++y) {
        const std::uint32_t g = green[static_cast<std::size_t>(((y - 4 * n) % 360 + 360) % 360)] << 8;
        std::uint32_t* row = &frame.at(0, y);
        for (int x = 0; x < w; ++x)
            row[x] = red[static_cast<std::size_t>((x + 8 * n) % 480)] << 16 | g |
                     blue[static_cast<std::size_t>((x + y + 12 * n) % 600)];
    }
    FrameStrip::draw(frame, number);
    return frame;
}

// `source` scaled to w × h by area averaging (and bilinear where it grows),
// as a GPU's linear filter shows it within a level or two.
inline Picture scaledTo(const Picture& source, int w, int h) {
    if (w == source.width && h == source.height) return source;
    Picture result(w, h);
    const double sx = source.width / static_cast<double>(w), sy = source.height / static_cast<double>(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The source area this pixel covers, at least one source pixel wide.
            const double cx = (x + 0.5) * sx - 0.5, cy = (y + 0.5) * sy - 0.5;
            const double rx = std::max(0.5, sx / 2), ry = std::max(0.5, sy / 2);
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int j = static_cast<int>(std::floor(cy - ry + 0.5)); j <= static_cast<int>(std::ceil(cy + ry - 0.5)); ++j)
                for (int i = static_cast<int>(std::floor(cx - rx + 0.5)); i <= static_cast<int>(std::ceil(cx + rx - 0.5)); ++i) {
                    const double wx = std::max(0.0, std::min(i + 0.5, cx + rx) - std::max(i - 0.5, cx - rx));
                    const double wy = std::max(0.0, std::min(j + 0.5, cy + ry) - std::max(j - 0.5, cy - ry));
                    const double wgt = wx * wy;
                    if (wgt <= 0) continue;
                    const std::uint32_t p = source.at(std::clamp(i, 0, source.width - 1), std::clamp(j, 0, source.height - 1));
                    sum[0] += wgt * ((p >> 16) & 0xff);
                    sum[1] += wgt * ((p >> 8) & 0xff);
                    sum[2] += wgt * (p & 0xff);
                    weight += wgt;
                }
            auto channel = [&](int c) { return static_cast<std::uint32_t>(std::lround(sum[c] / weight)); };
            result.at(x, y) = channel(0) << 16 | channel(1) << 8 | channel(2);
        }
    return result;
}

// The PSNR in dB of `picture` against `reference` (same size) over all three
// channels; infinity when they are equal.
inline double psnr(const Picture& picture, const Picture& reference) {
    double squared = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        for (int shift : {16, 8, 0}) {
            const int d = static_cast<int>((picture.pixels[i] >> shift) & 0xff) -
                          static_cast<int>((reference.pixels[i] >> shift) & 0xff);
            squared += d * d;
        }
    if (squared == 0) return std::numeric_limits<double>::infinity();
    const double mean = squared / (3.0 * static_cast<double>(picture.pixels.size()));
    return 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace orvanto
