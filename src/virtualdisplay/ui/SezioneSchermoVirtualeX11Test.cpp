// The section on a real X server, with the real confirmation: a modal alert
// that the user answers with the mouse or the keyboard.

#include "foundation/L10n.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/displays/TestXServer.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/RispostaAvviso.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Preset = VirtualDisplayConfig::Preset;

TEST(SezioneSchermoVirtualeX11, TheConfirmationIsAModalAlertOnTheDesktop) {
    isolateSettings();
    TestXServer x(TestXServer::Kind::xvfb);
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    ::setenv("DISPLAY", x.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char nome[] = "orvanto-test";
    char* argv[] = {nome, nullptr};
    QApplication application(argc, argv);

    const VirtualDisplayConfig memorizzata =
        VirtualDisplayConfig::defaultConfig().conDimensioni(3000, 2000, true);
    VirtualDisplayConfig salvata = memorizzata;
    salvata.adattaAllAltroMac = false;
    salvata.save("mac-x");

    int disconnessioni = 0;
    SezioneSchermoVirtuale sezione;
    sezione.isPipelineActiveChecker = [] { return true; };
    sezione.onDisconnectRequested = [&] { ++disconnessioni; };
    sezione.setDispositivo("mac-x");
    sezione.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sezione));
    auto* hiDPI = sezione.findChild<Interruttore*>(QStringLiteral("hiDPISwitch"));
    ASSERT_NE(hiDPI, nullptr);
    ASSERT_TRUE(hiDPI->isChecked());

    // Closed with the Escape key: nothing changes.
    std::string titolo;
    rispondiQuandoAppare([&](QMessageBox& avviso) {
        titolo = avviso.text().toStdString();
        QTest::keyClick(&avviso, Qt::Key_Escape);
    });
    QTest::mouseClick(hiDPI, Qt::LeftButton);
    EXPECT_EQ(titolo, L10n::text("launchwindow.alert.modify_virtual_display.title"));
    // The switch is put back after the current event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hiDPI->isChecked(); }, 5000));
    EXPECT_TRUE(sezione.displayConfig().hiDPI);
    EXPECT_EQ(VirtualDisplayConfig::load("mac-x"), salvata);
    EXPECT_EQ(disconnessioni, 0);

    // Disconnect pressed with the mouse: saved, and the session is asked to end.
    rispondiQuandoAppare([](QMessageBox& avviso) {
        for (QAbstractButton* pulsante : avviso.buttons())
            if (pulsante->text().toStdString() == L10n::text("launchwindow.button.disconnect"))
                QTest::mouseClick(pulsante, Qt::LeftButton);
    });
    QTest::mouseClick(hiDPI, Qt::LeftButton);
    EXPECT_FALSE(sezione.displayConfig().hiDPI);
    EXPECT_FALSE(VirtualDisplayConfig::load("mac-x").hiDPI);
    EXPECT_EQ(disconnessioni, 1);
}

} // namespace
} // namespace orvanto
