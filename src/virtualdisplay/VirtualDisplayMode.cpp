#include "virtualdisplay/VirtualDisplayMode.hpp"

#include <cstdio>

namespace orvanto {

std::string VirtualDisplayMode::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "%lld × %lld @ %.0f Hz", static_cast<long long>(width),
                  static_cast<long long>(height), refreshRate);
    return text;
}

} // namespace orvanto
