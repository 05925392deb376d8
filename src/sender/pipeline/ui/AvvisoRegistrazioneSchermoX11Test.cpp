#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"

#include "foundation/ui/Colori.hpp"
#include "support/XvfbApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>

namespace orvanto {
namespace {

// The band's colour inside its border: the system red at 12 % over the
// window's background.
QColor atteso(const QPalette& palette) {
    const QColor fondo = palette.color(QPalette::Window);
    const QColor rosso = Colori::colore(Colori::rosso, palette);
    auto misto = [](int sotto, int sopra) { return static_cast<int>(std::lround(sotto * 0.88 + sopra * 0.12)); };
    return QColor(misto(fondo.red(), rosso.red()), misto(fondo.green(), rosso.green()), misto(fondo.blue(), rosso.blue()));
}

void vicino(const QColor& visto, const QColor& voluto) {
    EXPECT_LE(std::abs(visto.red() - voluto.red()), 3) << visto.name().toStdString() << " / " << voluto.name().toStdString();
    EXPECT_LE(std::abs(visto.green() - voluto.green()), 3) << visto.name().toStdString() << " / " << voluto.name().toStdString();
    EXPECT_LE(std::abs(visto.blue() - voluto.blue()), 3) << visto.name().toStdString() << " / " << voluto.name().toStdString();
}

TEST(AvvisoRegistrazioneSchermoX11, TheTintFollowsLightAndDarkOnAShownBand) {
    auto& app = XvfbApplication<QApplication>::shared();
    if (!app.running()) GTEST_SKIP() << "no Xvfb: " << app.failure();
    QApplication::setPalette(Colori::palette(false));
    AvvisoRegistrazioneSchermo avviso("launchwindow.screenrec.warning", "launchwindow.screenrec.warning.bold", true,
                                      [] { return false; });
    avviso.resize(520, 60);
    avviso.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&avviso));
    const QPoint dentro(5, avviso.height() - 5);
    vicino(avviso.grab().toImage().pixelColor(dentro), atteso(QApplication::palette()));

    // The same band, not rebuilt, once the palette turns dark.
    QApplication::setPalette(Colori::palette(true));
    QCoreApplication::processEvents();
    vicino(avviso.grab().toImage().pixelColor(dentro), atteso(QApplication::palette()));
    QApplication::setPalette(Colori::palette(false));
}

} // namespace
} // namespace orvanto
