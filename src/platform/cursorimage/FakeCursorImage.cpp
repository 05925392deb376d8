#include "platform/cursorimage/FakeCursorImage.hpp"

namespace orvanto {

void FakeCursorImage::show(CursorPixels pixels) {
    shown_ = std::move(pixels);
}

std::optional<std::uint32_t> FakeCursorImage::serial() {
    if (!shown_) return std::nullopt;
    return shown_->serial;
}

std::optional<CursorPixels> FakeCursorImage::image() {
    ++imageReads_;
    return shown_;
}

} // namespace orvanto
