#include "foundation/network/PannelloDaTXT.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace orvanto;

namespace {

bool panelSide(double side, std::int64_t largest) {
    return std::isfinite(side) && side > 1.0 && side <= static_cast<double>(largest);
}

} // namespace

// Whatever a peer puts in "pan" and "gr", what comes out is in range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> value(data, size);
    if (const auto panel = schermoDaTXT(value)) {
        if (size > 64 || std::count(value.begin(), value.end(), 'x') != 1) std::abort();
        if (!panelSide(panel->first, VirtualDisplayConfig::maxWidth) ||
            !panelSide(panel->second, VirtualDisplayConfig::maxHeight))
            std::abort();
    }
    if (const auto choices = scalaDaTXT(value); choices && *choices != 2 && *choices != 3) std::abort();
    return 0;
}
