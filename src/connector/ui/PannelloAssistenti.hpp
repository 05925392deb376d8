#pragma once

namespace orvanto {

// The assistants window. Not built yet: showing it logs one line.
struct PannelloAssistenti {
    static void mostra();
};

} // namespace orvanto
