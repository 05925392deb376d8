#include "app/ui/ClickableCardView.hpp"

#include "foundation/ui/Colori.hpp"
#include "support/OffscreenApplication.hpp"

#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace orvanto {
namespace {

class ClickableCardViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void SetUp() override {
        QApplication::setPalette(Colori::palette(false));
        card.resize(200, 80);
        card.setAzione(&target, [this](ClickableCardView& mittente) {
            ++clicks;
            EXPECT_EQ(&mittente, &card);
        });
        card.show();
    }
    void TearDown() override { QApplication::setPalette(Colori::palette(false)); }

    void entra() {
        QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&card, &event);
    }
    QColor pixelCentrale() { return card.grab().toImage().pixelColor(card.width() / 2, card.height() / 2); }

    QObject target;
    ClickableCardView card;
    int clicks = 0;
};

TEST_F(ClickableCardViewTest, ClickInsideSendsTheActionOnce) {
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(card.isPressed());
}

TEST_F(ClickableCardViewTest, PressedLookWhileDownAndClickEndingOutsideSendsNothing) {
    const QColor riposo = card.sfondo();
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_TRUE(card.isPressed());
    EXPECT_NE(card.sfondo(), riposo);
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(250, 40));
    EXPECT_FALSE(card.isPressed());
    EXPECT_EQ(card.sfondo(), riposo);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ClickableCardViewTest, TargetGoneSendsNothing) {
    auto breve = std::make_unique<QObject>();
    card.setAzione(breve.get(), [this](ClickableCardView&) { ++clicks; });
    breve.reset();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(clicks, 0);
}

TEST_F(ClickableCardViewTest, DisabledCardLooksTheSameInEitherStyleAndIgnoresThePointer) {
    card.setEnabled(false);
    const QColor scheda = card.sfondo();
    card.setStile(ClickableCardView::Stile::fascia);
    EXPECT_EQ(card.sfondo(), scheda);
    EXPECT_EQ(scheda, Colori::colore(Colori::separatore, card.palette(), 0.1));
    entra();
    EXPECT_FALSE(card.isHovered());
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_FALSE(card.isPressed());
    EXPECT_EQ(clicks, 0);
    ASSERT_NE(card.graphicsEffect(), nullptr);

    card.setEnabled(true);
    EXPECT_EQ(card.graphicsEffect(), nullptr);
}

TEST_F(ClickableCardViewTest, CardThatDoesNotReactKeepsItsRestingLook) {
    card.setReagisceAlClick(false);
    const QColor riposo = card.sfondo();
    entra();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(card.sfondo(), riposo);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ClickableCardViewTest, HoverLightsTheCardWithTheAccent) {
    const QColor riposo = pixelCentrale();
    entra();
    EXPECT_TRUE(card.isHovered());
    EXPECT_EQ(card.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(pixelCentrale(), riposo);
    QEvent uscita(QEvent::Leave);
    QApplication::sendEvent(&card, &uscita);
    EXPECT_FALSE(card.isHovered());
    EXPECT_EQ(pixelCentrale(), riposo);
}

TEST_F(ClickableCardViewTest, SwitchingToDarkRepaintsFromTheDarkPalette) {
    const QColor chiaro = pixelCentrale();
    QApplication::setPalette(Colori::palette(true));
    QCoreApplication::processEvents();
    const QColor scuro = pixelCentrale();
    EXPECT_LT(scuro.lightnessF(), 0.5);
    EXPECT_GT(chiaro.lightnessF(), 0.5);
}

} // namespace
} // namespace orvanto
