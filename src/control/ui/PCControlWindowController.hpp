#pragma once

#include <functional>

namespace orvanto {

// The control window. Not built yet; its guide button's slot is filled at
// launch.
struct PCControlWindowController {
    inline static std::function<void()> apriGuida;
};

} // namespace orvanto
