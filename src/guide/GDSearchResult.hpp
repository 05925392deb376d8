#pragma once

#include "guide/GDSection.hpp"

#include <optional>
#include <string>

namespace orvanto {

// One hit of the guide window's search: where it opens the guide.
struct GDSearchResult {
    std::string title;
    GDSection section;
    std::optional<std::string> anchor;

    bool operator==(const GDSearchResult&) const = default;
};

} // namespace orvanto
