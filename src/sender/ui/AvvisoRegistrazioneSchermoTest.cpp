#include "sender/ui/AvvisoRegistrazioneSchermo.hpp"

#include "foundation/L10n.hpp"
#include "support/OffscreenApplication.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <chrono>

namespace orvanto {
namespace {

class AvvisoRegistrazioneSchermoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { offscreenApplication(); }
};

TEST_F(AvvisoRegistrazioneSchermoTest, AGrantedPermissionIsToldAfterOneSecondAndEverySecondWhileShown) {
    int verifiche = 0;
    AvvisoRegistrazioneSchermo avviso("launchwindow.screenrec.warning", "launchwindow.screenrec.warning.bold", false,
                                      [&] {
                                          ++verifiche;
                                          return true;
                                      });
    avviso.show();
    int concessi = 0;
    QElapsedTimer orologio;
    orologio.start();
    qint64 primo = -1;
    avviso.suConcesso = [&] {
        if (++concessi == 1) primo = orologio.elapsed();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return concessi >= 2; }, 5000));
    EXPECT_GE(primo, 900);
    EXPECT_EQ(verifiche, concessi);
}

TEST_F(AvvisoRegistrazioneSchermoTest, AHiddenBannerChecksNothing) {
    int verifiche = 0;
    AvvisoRegistrazioneSchermo avviso("launchwindow.screenrec.warning", "launchwindow.screenrec.warning.bold", true,
                                      [&] {
                                          ++verifiche;
                                          return true;
                                      });
    int concessi = 0;
    avviso.suConcesso = [&] { ++concessi; };
    avviso.hide();
    QTest::qWait(2300);
    EXPECT_EQ(verifiche, 0);
    EXPECT_EQ(concessi, 0);
    // Shown again, it checks again.
    avviso.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return concessi >= 1; }, 3000));
}

TEST_F(AvvisoRegistrazioneSchermoTest, ThePhraseIsSetInSemiboldWithinTheMessage) {
    AvvisoRegistrazioneSchermo avviso("launchwindow.screenrec.warning", "launchwindow.screenrec.warning.bold", false,
                                      [] { return false; });
    const QString testo = avviso.testo().text();
    const QString frase = QString::fromStdString(L10n::text("launchwindow.screenrec.warning.bold")).toHtmlEscaped();
    EXPECT_TRUE(testo.contains("font-weight:600\">" + frase + "</span>")) << testo.toStdString();
}

} // namespace
} // namespace orvanto
