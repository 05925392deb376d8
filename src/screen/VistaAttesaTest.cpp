#include "screen/VistaAttesa.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using T = TintaSchermo;

TEST(VistaAttesa, SwitchDurationAndModeGiveTheControls) {
    struct Caso {
        const char* cosa;
        bool sveglio;
        DurataAttesa durata;
        ModoAttesa modo;
        VistaAttesa attesa;
    };
    const auto nota = [](const char* chiave) { return L10n::text(chiave); };
    for (const auto& c : {
             Caso{"off shows never and greys both, whatever is stored", false, DurataAttesa::ore3,
                  ModoAttesa::inSicurezza,
                  {false, 0, T::terziaria, false, 1, T::terziaria, nota("sc.attesa.nota.mai")}},
             Caso{"on with never: no mode", true, DurataAttesa::mai, ModoAttesa::inSicurezza,
                  {true, 0, T::primaria, false, 1, T::terziaria, nota("sc.attesa.nota.mai")}},
             Caso{"on, 3 h, safely", true, DurataAttesa::ore3, ModoAttesa::inSicurezza,
                  {true, 3, T::primaria, true, 1, T::primaria, nota("sc.attesa.nota.sicurezza")}},
             Caso{"on, always, screen on", true, DurataAttesa::sempre, ModoAttesa::schermoAcceso,
                  {true, -1, T::primaria, true, 0, T::primaria, nota("sc.attesa.nota.acceso")}},
         }) {
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(VistaAttesa::di(c.sveglio, c.durata, c.modo), c.attesa);
    }
}

} // namespace
} // namespace orvanto
