// Until the guide is built, the launch's wizard counts as shown once it has
// been offered: only the first launch is taken for one.
#include "guide/ui/GDWindowController.hpp"

#include "guide/GDAvvio.hpp"
#include "platform/defaults/Defaults.hpp"
#include "guide/GDSection.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

class GDWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        Defaults::standard().remove(GDAvvio::chiaveMostrata);
    }
};

TEST_F(GDWindowControllerTest, TheFirstLaunchOffersTheWizardAndLaterOnesDoNot) {
    EXPECT_FALSE(GDAvvio::decidi().mostrata);
    EXPECT_FALSE(GDAvvio::giaMostrata());
    GDWindowController(GDAvvio::decidi().passo).showWindow();
    EXPECT_TRUE(GDAvvio::decidi().mostrata);
    EXPECT_TRUE(GDAvvio::giaMostrata());
    EXPECT_EQ(GDAvvio::decidi().passo, 0);
}

TEST_F(GDWindowControllerTest, OpeningTheGuideElsewhereIsNoLaunchsWizard) {
    GDWindowController().showWindow();
    GDWindowController(GDSection::firstConnection, std::nullopt).showWindow();
    EXPECT_FALSE(GDAvvio::decidi().mostrata);
}

} // namespace
} // namespace orvanto
