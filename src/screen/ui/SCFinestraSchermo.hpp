#pragma once

#include <functional>

namespace orvanto {

// The screen window and the device windows. Not built yet: they never show;
// the slots below are filled at launch and wait for them.
struct SCFinestraSchermo {
    inline static std::function<void()> apriGuida;
    inline static std::function<bool(double densita)> chiediDensita;
    inline static std::function<void()> disconnetti;
    inline static std::function<bool()> estendoOra;
    inline static std::function<bool(int fotogrammi)> sceltaFotogrammi;

    // Orders out the screen window and every device window.
    static void nascondiFinestre();
};

} // namespace orvanto
