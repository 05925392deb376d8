#pragma once

#include "guide/GDSection.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// The guide window. The guide is not built yet: showing it logs one line and
// opens nothing.
class GDWindowController {
public:
    // Whether the guide is built: until then every control that opens it,
    // feedback form included, shows disabled.
    static constexpr bool disponibile = false;

    // The guide's default window.
    GDWindowController();
    // The guide at a section (and an anchor within it).
    GDWindowController(GDSection section, std::optional<std::string> anchor);
    // The wizard at a step, as the launch resumes it.
    explicit GDWindowController(int step);

    // Called when the guide window closes.
    std::function<void()> onClose;

    void showWindow();
    // Switches the window to a section and an anchor within it.
    void showSection(GDSection section, std::optional<std::string> anchor);
    // Orders the window out.
    void close();

private:
    std::optional<GDSection> section_;
    std::optional<int> step_;
};

} // namespace orvanto
