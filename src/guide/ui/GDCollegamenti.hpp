#pragma once

#include "guide/GDSection.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orvanto {

// One topic of a guide page as the window shows it: its anchor and heading
// (none for a section's opening lines) and its lines, texts looked up.
struct GDArgomento {
    std::optional<std::string> ancora;
    std::optional<std::string> titolo;
    std::vector<std::string> righe;
};

// What the guide window gets from the rest of the application, set once by
// the composition before the first window opens; main thread only. Each
// left empty leaves its part out: pages with their titles only, buttons
// that do nothing.
struct GDCollegamenti {
    // The topics of a section, in the order they are read.
    static inline std::function<std::vector<GDArgomento>(GDSection)> argomenti;
    // The foot bar's diagnostics and the assistants page's button; the
    // latter shows disabled while there is no assistants window to open.
    static inline std::function<void()> diagnostica;
    static inline std::function<void()> assistenti;
    // What the feedback page hosts, made once for each window.
    static inline std::function<QWidget*()> feedback;
};

} // namespace orvanto
