#include "control/ui/TendinaFinestra.hpp"

#include "support/OffscreenApplication.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(TendinaFinestra, AStripWithThePlainLineAboveEverythingWithoutACompositor) {
    offscreenApplication();
    TendinaFinestra tendina;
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
