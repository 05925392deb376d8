#pragma once

#include "guide/GDSection.hpp"

#include <optional>
#include <string>

namespace orvanto {

// The guide window. The guide is not built yet: showing it logs one line and
// opens nothing.
class GDWindowController {
public:
    // The guide's default window.
    GDWindowController();
    // The guide at a section (and an anchor within it).
    GDWindowController(GDSection section, std::optional<std::string> anchor);

    void showWindow();

private:
    std::optional<GDSection> section_;
};

} // namespace orvanto
