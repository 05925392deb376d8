// Where the launch's wizard resumes, as the settings folder holds it across
// processes.
#include "guide/GDAvvio.hpp"

#include "guide/GDAvvioDiProva.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(GDAvvio, TheStoredStepAndFlagComeBackInANewProcess) {
    if (gdAvvioStampaSeFiglio()) return;
    isolateSettings();
    Defaults::standard().remove(GDAvvio::chiavePasso);
    Defaults::standard().remove(GDAvvio::chiaveMostrata);
    EXPECT_EQ(gdAvvioInUnAltroProcesso(), "decisione passo=0 mostrata=0 giaMostrata=0") << "never shown";
    GDAvvio::salvaChiusura(3);
    EXPECT_EQ(gdAvvioInUnAltroProcesso(), "decisione passo=3 mostrata=1 giaMostrata=1");
}

TEST(GDAvvio, AStepBelowTheFirstStartsOver) {
    isolateSettings();
    for (const DefaultsValue& scritto : {DefaultsValue(-4), DefaultsValue("nessuno")}) {
        Defaults::standard().set(GDAvvio::chiavePasso, scritto);
        EXPECT_EQ(GDAvvio::decidi().passo, 0);
    }
}

} // namespace
} // namespace orvanto
