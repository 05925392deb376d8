#include "screen/ui/SCRolePickerRow.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

class SCRolePickerRowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        // The screen window the gear shows: this test's, on the scripted engine.
        SCFinestraSchermo::Dipendenze d;
        d.motore = &motore;
        d.principale = &principale;
        d.permessoRegistrazione = [] { return true; };
        d.chiudiSceltaRapida = [] {};
        finestraSchermo = std::make_unique<SCFinestraSchermo>(std::move(d));
        principale.drain();
    }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    std::unique_ptr<SCFinestraSchermo> finestraSchermo;
};

TEST_F(SCRolePickerRowTest, TheHeaderGearShowsTheScreenWindow) {
    SCRolePickerRow riga;
    riga.show();
    ASSERT_EQ(SCFinestraSchermo::corrente(), finestraSchermo.get());
    EXPECT_FALSE(finestraSchermo->isVisible());
    EXPECT_EQ(riga.ingranaggio()->accessibleName().toStdString(), L10n::text("sc.fascia.impostazioni"));
    QTest::mouseClick(riga.ingranaggio(), Qt::LeftButton);
    EXPECT_TRUE(finestraSchermo->isVisible());
}

} // namespace
} // namespace orvanto
