#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanto {

// One NV12 picture in BT.709 limited range: a full-size 8-bit luma plane,
// then Cb and Cr interleaved at half the size in both directions (rounded
// up, so an odd size keeps its last column and row of chroma). Rows are
// padded to a multiple of 64 bytes so that converters may write whole
// vectors.
class PixelBuffer {
public:
    PixelBuffer(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    std::uint8_t* luma() { return storage_.data(); }
    const std::uint8_t* luma() const { return storage_.data(); }
    int lumaStride() const { return lumaStride_; }

    std::uint8_t* chroma() { return storage_.data() + chromaOffset_; }
    const std::uint8_t* chroma() const { return storage_.data() + chromaOffset_; }
    int chromaStride() const { return chromaStride_; }
    int chromaHeight() const { return (height_ + 1) / 2; }

    // The number of the frame the picture shows on the frame timeline: the
    // capture's, from 1, or the wire's, from 0; 0 also when none. Whoever makes the picture numbers it before handing it on,
    // while it is still the only holder: the pictures travel as const.
    std::uint32_t fotogramma() const { return fotogramma_; }
    void numera(std::uint32_t fotogramma) const { fotogramma_ = fotogramma; }

private:
    int width_;
    int height_;
    int lumaStride_;
    int chromaStride_;
    std::size_t chromaOffset_;
    std::vector<std::uint8_t> storage_;
    mutable std::uint32_t fotogramma_ = 0;
};

} // namespace orvanto
