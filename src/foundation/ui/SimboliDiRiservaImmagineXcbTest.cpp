// On a real X server: drawing a symbol leaves the text of later menus drawn
// at the size it was measured at.

#include "foundation/ui/SimboliDiRiservaImmagine.hpp"

#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <cstdlib>

namespace orvanto {
namespace {

// The horizontal extent of the dark pixels inside `area` of `image`.
int inchiostro(const QImage& image, const QRect& area) {
    int sinistra = area.right() + 1, destra = area.left() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                sinistra = std::min(sinistra, x);
                destra = std::max(destra, x);
            }
    return destra >= sinistra ? destra - sinistra + 1 : 0;
}

TEST(SimboliDiRiservaImmagineXcb, MenusDrawnAfterASymbolShowTheirEntriesWhole) {
    TestXServer x(TestXServer::Kind::xvfb);
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    ::setenv("DISPLAY", x.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "SimboliDiRiservaImmagineXcbTest";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    // The sizes the windows ask for, one of them the menus' own.
    for (double misura : {9.0, 10.0, 11.0, 12.0, 12.5, 13.0, 13.5, 14.0, 20.0, 22.0})
        ASSERT_TRUE(SimboliDiRiserva::immagine("questionmark", {}, misura));

    QMenu menu;
    const QStringList voci = {QStringLiteral("Orvanto Guide"), QStringLiteral("System language — English (UK)")};
    for (const QString& voce : voci) menu.addAction(voce);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage disegno = menu.grab().toImage();
    const qreal rapporto = disegno.devicePixelRatio();
    for (QAction* voce : menu.actions()) {
        const QRect area = menu.actionGeometry(voce);
        const QRect pixel(area.topLeft() * rapporto, area.size() * rapporto);
        const int atteso = qRound(menu.fontMetrics().horizontalAdvance(voce->text()) * rapporto);
        const int disegnato = inchiostro(disegno, pixel);
        // Side bearings aside, the ink spans what was measured: neither
        // larger glyphs nor an ellipsis in place of letters.
        EXPECT_LE(disegnato, atteso + 2) << voce->text().toStdString();
        EXPECT_GE(disegnato, atteso - 6) << voce->text().toStdString();
    }
}

} // namespace
} // namespace orvanto
