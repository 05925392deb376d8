#include "transfer/ui/FTProgressStrip.hpp"

#include "control/ui/PCLabel.hpp"
#include "support/OffscreenApplication.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace orvanto {
namespace {

using Strip = FTProgressStrip;

class FTProgressStripTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        strip.resize(400, FTMetrics::stripHeight);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }

    bool shown(QWidget* w) const { return w->isVisibleTo(&strip); }

    void expectLabel(const QString& text, const QFont& font, Colori::Ruolo colour) {
        EXPECT_TRUE(shown(strip.label()));
        EXPECT_FALSE(shown(strip.bar()));
        EXPECT_FALSE(shown(strip.stop()));
        EXPECT_EQ(strip.label()->text(), text);
        EXPECT_EQ(strip.label()->font(), font);
        EXPECT_EQ(strip.label()->palette().color(QPalette::WindowText),
                  Colori::colore(colour, strip.palette()));
    }

    Strip strip;
};

TEST_F(FTProgressStripTest, ANewStripShowsTheIdleTextAtItsHeight) {
    expectLabel(testoVisteFT("ft.progress.idle"), FTFont::small(), FTColor::tertiaryText);
    EXPECT_EQ(strip.height(), FTMetrics::stripHeight);
    EXPECT_EQ(strip.bar()->height(), 6);
    EXPECT_EQ(strip.stop()->text(), testoVisteFT("ft.progress.stop"));
    EXPECT_EQ(strip.stop()->accessibleName(), testoVisteFT("ft.progress.stop"));
}

TEST_F(FTProgressStripTest, SendingFillsTheBarWithTheShareHeldToItsRange) {
    const struct {
        double fraction;
        int value;
    } cases[] = {{1.4, 1000}, {-0.2, 0},      {0.5, 500},
                 {0.0004, 0}, {0.9996, 1000}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        strip.mostra(Strip::Sending{c.fraction});
        EXPECT_EQ(strip.bar()->value(), c.value);
        EXPECT_TRUE(shown(strip.bar()));
        EXPECT_TRUE(shown(strip.stop()));
        EXPECT_FALSE(shown(strip.label()));
    }
}

TEST_F(FTProgressStripTest, TheFiguresLineSaysOneItemApartFromNoneAndMany) {
    for (int queued : {0, 1, 2}) {
        SCOPED_TRACE(queued);
        strip.mostra(Strip::Sending{0.3});
        strip.mostra(Strip::Detail{"1,5 MB", "3 MB", queued});
        const char* key = queued == 1 ? "ft.progress.detail.one" : "ft.progress.detail";
        expectLabel(testoVisteFT(key, {"1,5 MB", "3 MB", queued}), FTFont::figures(), FTColor::secondaryText);
    }
    EXPECT_NE(testoVisteFT("ft.progress.detail.one", {"a", "b", 1}),
              testoVisteFT("ft.progress.detail", {"a", "b", 1}));
}

TEST_F(FTProgressStripTest, EachContentLeavesNothingOfTheOneBefore) {
    strip.mostra(Strip::Sending{0.7});
    strip.mostra(Strip::IdleRight{});
    expectLabel(QString(), FTFont::small(), FTColor::tertiaryText);
    EXPECT_EQ(strip.bar()->value(), 700) << "the bar keeps its value while hidden";
    strip.mostra(Strip::Detail{"1 MB", "2 MB", 2});
    strip.mostra(Strip::IdleLeft{});
    expectLabel(testoVisteFT("ft.progress.idle"), FTFont::small(), FTColor::tertiaryText);
}

TEST_F(FTProgressStripTest, StopCallsTheOwnerOnceAndNothingWithoutOne) {
    strip.mostra(Strip::Sending{0.5});
    strip.stop()->click(); // no owner: nothing
    int stops = 0;
    strip.onStop = [&stops] { ++stops; };
    strip.stop()->click();
    EXPECT_EQ(stops, 1);
}

} // namespace
} // namespace orvanto
