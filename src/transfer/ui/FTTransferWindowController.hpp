#pragma once

#include <functional>

namespace orvanto {

// The file-transfer window. Not built yet; its guide button's slot is filled
// at launch.
struct FTTransferWindowController {
    inline static std::function<void()> apriGuida;
};

} // namespace orvanto
