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

// The two windows side by side, 20 apart, centred on the visible frame; on a
// frame too small for them, each window still begins on it.
TEST(GDAvvio, TheGuideAndThePickerStandSideBySideOnTheScreen) {
    using P = GDAvvio::Punto;
    struct Caso {
        const char* cosa;
        GDAvvio::Misura guida, scelta;
        GDAvvio::Riquadro visibile;
        P attesaGuida, attesaScelta;
    };
    const Caso casi[] = {
        {"room for both", {600, 500}, {400, 300}, {{0, 0}, {1920, 1080}}, {870, 290}, {450, 390}},
        {"a frame that does not begin at 0", {600, 500}, {400, 300}, {{100, 30}, {1820, 1050}}, {920, 305}, {500, 405}},
        {"narrower than the pair", {720, 800}, {640, 780}, {{0, 0}, {1280, 1024}}, {560, 112}, {0, 122}},
        {"narrower than the guide, lower than both", {1400, 900}, {640, 780}, {{0, 24}, {1280, 700}}, {0, 24}, {0, 24}},
    };
    for (const Caso& c : casi) {
        const auto [guida, scelta] = GDAvvio::affianca(c.guida, c.scelta, c.visibile);
        EXPECT_EQ(guida, c.attesaGuida) << c.cosa << ": guide at " << guida.x << "," << guida.y;
        EXPECT_EQ(scelta, c.attesaScelta) << c.cosa << ": picker at " << scelta.x << "," << scelta.y;
    }
}

} // namespace
} // namespace orvanto
