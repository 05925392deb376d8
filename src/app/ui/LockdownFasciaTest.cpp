#include "app/ui/LockdownFascia.hpp"

#include "foundation/ui/Interruttore.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace orvanto {
namespace {

class LockdownFasciaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        ::unsetenv("ORVANTO_LOCKDOWN");
        Lockdown::imposta(false);
    }
    void TearDown() override {
        ::unsetenv("ORVANTO_LOCKDOWN");
        Lockdown::imposta(false);
    }

    static void expectShows(const Lockdown::Fascia& fascia, bool acceso) {
        EXPECT_EQ(fascia.interruttore()->isChecked(), acceso);
        EXPECT_EQ(fascia.sotto()->text().toStdString(),
                  L10n::text(acceso ? "lockdown.row.on" : "lockdown.row.off"));
        EXPECT_FALSE(fascia.icona()->pixmap().isNull());
    }
};

TEST_F(LockdownFasciaTest, FlippingOneBannerRefreshesEveryBanner) {
    Lockdown::Fascia primo;
    Lockdown::Fascia secondo;
    // A banner already released must not be reached by the notification.
    std::make_unique<Lockdown::Fascia>().reset();
    primo.show();
    secondo.show();
    expectShows(primo, false);
    expectShows(secondo, false);

    QTest::mouseClick(primo.interruttore(), Qt::LeftButton);
    EXPECT_TRUE(Lockdown::attivo());
    expectShows(primo, true);
    expectShows(secondo, true);

    QTest::mouseClick(secondo.interruttore(), Qt::LeftButton);
    EXPECT_FALSE(Lockdown::attivo());
    expectShows(primo, false);
    expectShows(secondo, false);
}

TEST_F(LockdownFasciaTest, ForcedFlagStoresTheFlipAndSnapsTheSwitchBack) {
    Lockdown::imposta(true);
    ::setenv("ORVANTO_LOCKDOWN", "1", 1);
    Lockdown::Fascia fascia;
    fascia.show();
    expectShows(fascia, true);

    QTest::mouseClick(fascia.interruttore(), Qt::LeftButton);
    expectShows(fascia, true);

    // The stored choice did change underneath the forced value.
    ::unsetenv("ORVANTO_LOCKDOWN");
    EXPECT_FALSE(Lockdown::attivo());
}

TEST_F(LockdownFasciaTest, ChangeMadeOnAnotherThreadIsShownOnTheBannersThread) {
    Lockdown::Fascia fascia;
    std::thread([] { Lockdown::imposta(true); }).join();
    QCoreApplication::processEvents();
    expectShows(fascia, true);
}

} // namespace
} // namespace orvanto
