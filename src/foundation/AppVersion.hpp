#pragma once

#include <string_view>

namespace orvanto {

struct AppVersion {
    static constexpr std::string_view current = "4.0.1";

    // The build's number (ORVANTO_BUILD_NUMBER of the configuration); empty when none.
    static std::string_view build();
};

} // namespace orvanto
