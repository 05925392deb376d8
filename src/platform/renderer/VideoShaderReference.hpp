#pragma once

// For tests only: what the video shaders compute, on the CPU in double
// precision, to hold the GPU's pictures against.

#include "platform/video/PixelBuffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvanto::VideoShaderReference {

struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

// BT.709, video range; y, Cb and Cr from 0 to 1 as the textures give them.
inline Colour daYUVaRGB(double y, double cb, double cr) {
    const double yy = (y - 16.0 / 255) * 255.0 / 219;
    const double u = (cb - 128.0 / 255) * 255.0 / 224;
    const double v = (cr - 128.0 / 255) * 255.0 / 224;
    auto clamp = [](double c) { return std::clamp(c, 0.0, 1.0); };
    return {clamp(yy + 1.5748 * v), clamp(yy - 0.1873 * u - 0.4681 * v), clamp(yy + 1.8556 * u)};
}

// One plane as a texture of 8-bit normalized channels.
struct Plane {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int channels = 1;

    double texel(int x, int y, int channel) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels + channel] /
               255.0;
    }
};

inline Plane luma(const PixelBuffer& picture) {
    return {picture.luma(), picture.width(), picture.height(), picture.lumaStride(), 1};
}
inline Plane chroma(const PixelBuffer& picture) {
    return {picture.chroma(), (picture.width() + 1) / 2, picture.chromaHeight(), picture.chromaStride(), 2};
}

// The sampler: linear filtering, clamp to edge, normalized coordinates.
inline double bilinear(const Plane& plane, double u, double v, int channel = 0) {
    const double x = u * plane.width - 0.5;
    const double y = v * plane.height - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto row = [&](int ty) {
        return plane.texel(x0, ty, channel) * (1 - fx) + plane.texel(x0 + 1, ty, channel) * fx;
    };
    return row(y0) * (1 - fy) + row(y0 + 1) * fy;
}

// Catmull-Rom weights of the four taps at fraction f.
struct Weights {
    double w0, w1, w2, w3;
};
inline Weights catmullRom(double f) {
    return {f * (-0.5 + f * (1 - 0.5 * f)), 1 + f * f * (-2.5 + 1.5 * f), f * (0.5 + f * (2 - 1.5 * f)),
            f * f * (-0.5 + 0.5 * f)};
}

// Bicubic luma from nine bilinear reads, the two middle taps of each axis
// merged into one.
inline double campionaBicubico(const Plane& plane, double u, double v) {
    struct Axis {
        double position[3];
        double weight[3];
    };
    auto axis = [](double coordinate, int size) {
        const double pos = coordinate * size;
        const double centre = std::floor(pos - 0.5) + 0.5;
        const Weights w = catmullRom(pos - centre);
        const double w12 = w.w1 + w.w2;
        const double offset12 = w.w2 / std::max(w12, 0.00001);
        return Axis{{(centre - 1) / size, (centre + offset12) / size, (centre + 2) / size},
                    {w.w0, w12, w.w3}};
    };
    const Axis x = axis(u, plane.width);
    const Axis y = axis(v, plane.height);
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += bilinear(plane, x.position[i], y.position[j]) * x.weight[i] * y.weight[j];
    return sum;
}

// A drawable of width × height as the renderer leaves it: black, and the
// picture drawn into the viewport (whole pixels from the top-left corner),
// with bicubic luma when `sharp`. RGBA bytes, rows from the top.
inline std::vector<std::uint8_t> disegna(const PixelBuffer& picture, int width, int height, int vx, int vy,
                                         int vw, int vh, bool sharp) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    const Plane y = luma(picture);
    const Plane c = chroma(picture);
    auto unorm = [](double value) { return static_cast<std::uint8_t>(std::lround(value * 255)); };
    for (int py = std::max(vy, 0); py < std::min(vy + vh, height); ++py) {
        for (int px = std::max(vx, 0); px < std::min(vx + vw, width); ++px) {
            const double u = (px + 0.5 - vx) / vw;
            const double v = (py + 0.5 - vy) / vh;
            const double lum = sharp ? campionaBicubico(y, u, v) : bilinear(y, u, v);
            const Colour colour = daYUVaRGB(lum, bilinear(c, u, v, 0), bilinear(c, u, v, 1));
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * width + px) * 4];
            out[0] = unorm(colour.r);
            out[1] = unorm(colour.g);
            out[2] = unorm(colour.b);
            out[3] = 255;
        }
    }
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

} // namespace orvanto::VideoShaderReference
