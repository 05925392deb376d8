#include "foundation/TettoDiRighe.hpp"

namespace orvanto {

TettoDiRighe::Esito TettoDiRighe::ammetti(double adesso) {
    if (!inizio || adesso - *inizio >= finestra) {
        inizio = adesso;
        scritte = 0;
    }
    if (scritte < massimo) {
        ++scritte;
        Esito esito{true, saltate};
        saltate = 0;
        return esito;
    }
    ++saltate;
    return {false, 0};
}

} // namespace orvanto
