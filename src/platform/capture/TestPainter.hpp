#pragma once

// For tests only: a client that paints a smooth moving picture into a
// rectangle of an X server's root window, carrying its frame number in a
// row of black and white blocks along the top, and the tools to check a
// captured NV12 picture against what it painted.

#include "platform/video/PixelBuffer.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class TestPainter {
public:
    static constexpr int block = 16;
    static constexpr int bits = 12;

    TestPainter(const std::string& server, int x, int y, int width, int height)
        : x_(x), y_(y), width_(width), height_(height) {
        connection_ = xcb_connect(server.c_str(), nullptr);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, root_, 0, nullptr);
    }
    ~TestPainter() { xcb_disconnect(connection_); }
    TestPainter(const TestPainter&) = delete;
    TestPainter& operator=(const TestPainter&) = delete;

    // The painted colour of a pixel (0x00RRGGBB) of frame `n`.
    static std::uint32_t rgb(int n, int x, int y) {
        if (y < block && x < bits * block) return ((n >> (x / block)) & 1) ? 0xFFFFFF : 0x000000;
        double t = n * 3.0;
        auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(128 + 90 * v)); };
        return channel(std::sin((x + t) / 37.0)) << 16 | channel(std::cos((y - t) / 29.0)) << 8 |
               channel(std::sin((x + y + 2 * t) / 53.0));
    }

    // Paints frame `n` and waits until the server has taken it.
    void paint(int n) {
        std::vector<std::uint32_t> strip;
        const int rows = 32;
        for (int top = 0; top < height_; top += rows) {
            int h = std::min(rows, height_ - top);
            strip.resize(static_cast<std::size_t>(width_) * h);
            for (int row = 0; row < h; ++row)
                for (int column = 0; column < width_; ++column)
                    strip[static_cast<std::size_t>(row) * width_ + column] = rgb(n, column, top + row);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, gc_, static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(h), static_cast<std::int16_t>(x_),
                          static_cast<std::int16_t>(y_ + top), 0, 24,
                          static_cast<std::uint32_t>(strip.size() * 4),
                          reinterpret_cast<const std::uint8_t*>(strip.data()));
        }
        sync();
    }

    void warpPointer(int x, int y) {
        xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y));
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // The frame number read back from the blocks, when they are clear.
    static std::optional<int> frameNumber(const PixelBuffer& picture) {
        int n = 0;
        for (int bit = 0; bit < bits; ++bit) {
            int luma = picture.luma()[(block / 2) * picture.lumaStride() + bit * block + block / 2];
            if (luma > 180) n |= 1 << bit;
            else if (luma > 60) return std::nullopt;
        }
        return n;
    }

    // BT.709 in video range, luma and the chroma of a 2×2 average.
    static void yuv(std::uint32_t rgb, double& y, double& cb, double& cr) {
        double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        y = 16 + 219.0 / 255.0 * l;
        cb = 128 + 224.0 / 255.0 * (b - l) / 1.8556;
        cr = 128 + 224.0 / 255.0 * (r - l) / 1.5748;
    }

    // What a perfect capture of frame `n` at width × height would hold.
    static PixelBuffer reference(int n, int width, int height) {
        PixelBuffer picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double ry, cb, cr;
                yuv(rgb(n, x, y), ry, cb, cr);
                picture.luma()[y * picture.lumaStride() + x] = static_cast<std::uint8_t>(std::lround(ry));
            }
        for (int y = 0; y < picture.chromaHeight(); ++y)
            for (int x = 0; x < (width + 1) / 2; ++x) {
                double cb = 0, cr = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        double ry, rcb, rcr;
                        yuv(rgb(n, std::min(2 * x + dx, width - 1), std::min(2 * y + dy, height - 1)), ry, rcb, rcr);
                        cb += rcb / 4;
                        cr += rcr / 4;
                    }
                std::uint8_t* c = picture.chroma() + y * picture.chromaStride() + 2 * x;
                c[0] = static_cast<std::uint8_t>(std::lround(cb));
                c[1] = static_cast<std::uint8_t>(std::lround(cr));
            }
        return picture;
    }

    // The lower of the luma and chroma PSNR of a picture of frame `n`, taken
    // at the painted size, in dB.
    static double psnr(const PixelBuffer& picture, int n) {
        double lumaError = 0, chromaError = 0;
        std::size_t lumaCount = 0, chromaCount = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                double ry, rcb, rcr;
                yuv(rgb(n, x, y), ry, rcb, rcr);
                double d = picture.luma()[y * picture.lumaStride() + x] - ry;
                lumaError += d * d;
                ++lumaCount;
            }
        }
        for (int y = 0; y + 1 < picture.height(); y += 2) {
            for (int x = 0; x + 1 < picture.width(); x += 2) {
                double cb = 0, cr = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        double ry, rcb, rcr;
                        yuv(rgb(n, x + dx, y + dy), ry, rcb, rcr);
                        cb += rcb / 4;
                        cr += rcr / 4;
                    }
                const std::uint8_t* c = picture.chroma() + (y / 2) * picture.chromaStride() + x;
                chromaError += (c[0] - cb) * (c[0] - cb) + (c[1] - cr) * (c[1] - cr);
                chromaCount += 2;
            }
        }
        auto db = [](double error, std::size_t count) {
            double mse = error / static_cast<double>(std::max<std::size_t>(1, count));
            return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
        };
        return std::min(db(lumaError, lumaCount), db(chromaError, chromaCount));
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    int x_, y_, width_, height_;
};

} // namespace orvanto
