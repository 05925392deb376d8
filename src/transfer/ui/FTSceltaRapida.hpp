#pragma once

namespace orvanto {

// The quick picker of file destinations. Not built yet: showing it logs one
// line.
struct FTSceltaRapida {
    static void mostra();
};

} // namespace orvanto
