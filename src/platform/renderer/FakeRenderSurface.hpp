#pragma once

// For tests only: a surface that is on screen or not as the test says, and
// counts what is asked of it.

#include "platform/renderer/RenderSurface.hpp"

namespace orvanto {

class FakeRenderSurface final : public RenderSurface {
  public:
    FakeRenderSurface(int width, int height, double scale = 1) {
        setDrawableSize({width, height});
        setBounds({width / scale, height / scale});
        setContentsScale(scale);
    }

    bool acquire() override {
        ++acquires;
        return onScreen;
    }
    void present() override { ++presents; }

    bool onScreen = true;
    int acquires = 0;
    int presents = 0;
};

} // namespace orvanto
