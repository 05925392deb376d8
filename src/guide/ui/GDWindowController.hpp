#pragma once

#include "guide/GDSection.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace orvanto {

class GDFinestraGuida;

// The guide window's owner: one window for its life, made hidden, shown
// and raised on request, switched to a section while open. Main thread only.
class GDWindowController {
public:
    static constexpr bool disponibile = true;

    // The wizard where the launch left it while the guide was never shown
    // and closed; the manual otherwise.
    GDWindowController();
    // The manual at a section (and a topic within it).
    GDWindowController(GDSection section, std::optional<std::string> anchor);
    // The wizard at a step, as the launch resumes it.
    explicit GDWindowController(int step);
    ~GDWindowController();
    GDWindowController(const GDWindowController&) = delete;
    GDWindowController& operator=(const GDWindowController&) = delete;

    // Called once each time the guide window closes.
    std::function<void()> onClose;

    // Shows the window in front, with the keyboard.
    void showWindow();
    // Switches the window to the manual at a section and a topic within it.
    void showSection(GDSection section, std::optional<std::string> anchor);
    // Closes the window, as the user would.
    void close();

    QWidget& window();

private:
    std::unique_ptr<GDFinestraGuida> nuovaFinestra();

    std::unique_ptr<GDFinestraGuida> finestra_;
};

} // namespace orvanto
