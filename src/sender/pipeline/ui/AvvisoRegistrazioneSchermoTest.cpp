#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "support/OffscreenApplication.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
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
    // Timed from before the showing, which starts the check: a slow show must not eat into the second.
    QElapsedTimer orologio;
    orologio.start();
    avviso.show();
    int concessi = 0;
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
    // Two of the check's ticks go by while hidden.
    QSignalSpy battiti(&avviso.controllo(), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return battiti.count() >= 2; }, 5000));
    EXPECT_EQ(verifiche, 0);
    EXPECT_EQ(concessi, 0);
    // Shown again, it checks again.
    avviso.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return concessi >= 1; }, 3000));
}

// The icon's red of the palette it is drawn with, read where the symbol is
// most opaque: a thin drawing at this size may have no wholly opaque pixel.
QColor rossoDellIcona(const AvvisoRegistrazioneSchermo& avviso) {
    const auto* icona = avviso.findChild<QLabel*>("icona");
    const QImage immagine = icona->pixmap().toImage();
    QColor piuPieno(0, 0, 0, 0);
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if (immagine.pixelColor(x, y).alpha() > piuPieno.alpha()) piuPieno = immagine.pixelColor(x, y);
    return piuPieno;
}

// Channels agree within what premultiplied storage loses at partial alpha.
bool stessoColore(const QColor& letto, const QColor& atteso) {
    return letto.alpha() >= 128 && std::abs(letto.red() - atteso.red()) <= 4 &&
           std::abs(letto.green() - atteso.green()) <= 4 && std::abs(letto.blue() - atteso.blue()) <= 4;
}

TEST_F(AvvisoRegistrazioneSchermoTest, TheIconFollowsLightAndDark) {
    AvvisoRegistrazioneSchermo avviso("launchwindow.screenrec.warning", "launchwindow.screenrec.warning.bold", false,
                                      [] { return false; });
    avviso.setPalette(Colori::palette(false));
    const QColor chiaro = Colori::colore(Colori::rosso, Colori::palette(false));
    ASSERT_TRUE(stessoColore(rossoDellIcona(avviso), chiaro)) << rossoDellIcona(avviso).name().toStdString();
    avviso.setPalette(Colori::palette(true));
    const QColor scuro = Colori::colore(Colori::rosso, Colori::palette(true));
    ASSERT_NE(chiaro.rgb(), scuro.rgb());
    EXPECT_TRUE(stessoColore(rossoDellIcona(avviso), scuro)) << rossoDellIcona(avviso).name().toStdString();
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
