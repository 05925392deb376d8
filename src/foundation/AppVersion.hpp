#pragma once

#include <string_view>

namespace orvanto {

struct AppVersion {
    static constexpr std::string_view current = "4.0.1";
};

} // namespace orvanto
