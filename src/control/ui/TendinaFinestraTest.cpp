#include "control/ui/TendinaFinestra.hpp"

#include "support/OffscreenApplication.hpp"

#include <QGuiApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(TendinaFinestra, ALightVeilOverEveryScreenUnderACompositor) {
    offscreenApplication();
    TendinaFinestra tendina([] { return true; });
    tendina.mostra();
    QWidget* finestra = tendina.finestra();
    ASSERT_NE(finestra, nullptr);
    QRect tutto;
    for (QScreen* schermo : QGuiApplication::screens()) tutto = tutto.united(schermo->geometry());
    EXPECT_EQ(finestra->geometry(), tutto);
    EXPECT_TRUE(finestra->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(finestra->palette().color(QPalette::Window), QColor(0, 0, 0, 31));
    const QRect schermo = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(tendina.etichetta()->geometry().topLeft(), QPoint(schermo.x() - tutto.x() + 30, schermo.y() - tutto.y() + 34));
}

TEST(TendinaFinestra, AStripWithThePlainLineAboveEverythingWithoutACompositor) {
    offscreenApplication();
    TendinaFinestra tendina([] { return false; });
    tendina.scriviEtichetta("prima");
    EXPECT_EQ(tendina.finestra(), nullptr) << "no curtain, no line";

    tendina.mostra();
    QWidget* finestra = tendina.finestra();
    ASSERT_NE(finestra, nullptr);
    EXPECT_TRUE(finestra->isVisible());
    const auto flag = finestra->windowFlags();
    for (auto atteso : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::X11BypassWindowManagerHint,
                        Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flag.testFlag(atteso)) << atteso;
    const QRect schermo = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(finestra->geometry().topLeft(), schermo.topLeft());
    EXPECT_EQ(finestra->width(), schermo.width());
    EXPECT_LT(finestra->height(), 100) << "a strip, not an opaque veil";
    EXPECT_FALSE(finestra->testAttribute(Qt::WA_TranslucentBackground));

    tendina.scriviEtichetta("Stai comandando <b>Studio</b>");
    EXPECT_EQ(tendina.etichetta()->text(), "Stai comandando <b>Studio</b>");
    EXPECT_EQ(tendina.etichetta()->textFormat(), Qt::PlainText) << "a peer's name is text, never markup";
    EXPECT_EQ(tendina.etichetta()->accessibleName(), "Stai comandando <b>Studio</b>");
    EXPECT_FALSE(finestra->accessibleName().isEmpty());

    tendina.nascondi();
    EXPECT_FALSE(finestra->isVisible());
    tendina.mostra();
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_EQ(tendina.finestra(), finestra) << "one window, shown again";
}

} // namespace
} // namespace orvanto
