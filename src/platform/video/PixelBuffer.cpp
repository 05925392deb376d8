#include "platform/video/PixelBuffer.hpp"

#include <stdexcept>

namespace orvanto {
namespace {

int padded(int bytes) { return (bytes + 63) / 64 * 64; }

} // namespace

PixelBuffer::PixelBuffer(int width, int height)
    : width_(width), height_(height), lumaStride_(padded(width)),
      chromaStride_(padded((width + 1) / 2 * 2)) {
    if (width < 1 || height < 1) throw std::invalid_argument("PixelBuffer: empty size");
    chromaOffset_ = static_cast<std::size_t>(lumaStride_) * static_cast<std::size_t>(height);
    storage_.resize(chromaOffset_ +
                    static_cast<std::size_t>(chromaStride_) * static_cast<std::size_t>(chromaHeight()));
}

} // namespace orvanto
