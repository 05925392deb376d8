#pragma once

#include "platform/cursorimage/CursorImage.hpp"

namespace orvanto {

// A pointer whose shape is set by hand, for tests of what uses the layer.
class FakeCursorImage final : public CursorImage {
  public:
    // Makes `pixels` the current shape; its serial is what serial() answers.
    void show(CursorPixels pixels);
    // How often image() has been asked.
    int imageReads() const { return imageReads_; }

    std::optional<std::uint32_t> serial() override;
    std::optional<CursorPixels> image() override;

  private:
    std::optional<CursorPixels> shown_;
    int imageReads_ = 0;
};

} // namespace orvanto
