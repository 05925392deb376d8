#pragma once

namespace orvanto {

// The quick picker of file destinations. Not built yet: showing it logs one
// line.
struct FTSceltaRapida {
    // Whether the picker is built: until then its global shortcut is not
    // taken from other applications.
    static constexpr bool disponibile = false;
    static void mostra();
};

} // namespace orvanto
