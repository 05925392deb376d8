#pragma once

namespace orvanto {

// The assistants window. Not built yet: showing it logs one line.
struct PannelloAssistenti {
    // Whether the window is built: until then its button shows disabled.
    static constexpr bool disponibile = false;
    static void mostra();
};

} // namespace orvanto
