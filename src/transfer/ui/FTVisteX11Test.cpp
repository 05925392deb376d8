// The file-transfer views in windows of their own on a real X server,
// through Qt's xcb platform: how they follow a switch between light and
// dark, how the drop box's dashes measure, and how markup in a name shows.

#include "control/ui/PCLabel.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/XvfbApplication.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTDropBoxView.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTLabel.hpp"
#include "transfer/ui/FTMaterialeView.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/FTReceivedLogView.hpp"
#include "transfer/ui/FTStatusRowView.hpp"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
namespace {

using St = FTStatusRowView::State;
using Entry = FTReceivedLogView::Entry;

class FTVisteX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& app = XvfbApplication<QApplication>::shared();
        if (!app.running()) GTEST_SKIP() << "no Xvfb: " << app.failure();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(Colori::palette(false));
    }
    void TearDown() override { QApplication::setPalette(Colori::palette(false)); }
};

// A window with a card, a status row and a log with rows, as the transfer
// window stacks them.
struct Scena {
    QWidget window;
    FTMaterialeView* card;
    FTStatusRowView::Vista* row;
    FTReceivedLogView::Vista* log;

    Scena()
        : card(new FTMaterialeView(FTMetrics::cardRadius)), row(new FTStatusRowView::Vista),
          log(new FTReceivedLogView::Vista) {
        auto* layout = new QVBoxLayout(&window);
        card->setFixedHeight(40);
        layout->addWidget(card);
        layout->addWidget(row);
        layout->addWidget(log);
        row->mostra(St::semplice(St::Caso::noCable));
        log->mostra({Entry::done("foto.jpg", "1,5 MB", 112), Entry::failed("video.mov", "Disco pieno")});
        window.resize(460, 360);
        window.show();
    }
};

TEST_F(FTVisteX11Test, ASwitchToDarkRecoloursCardsIndicatorAndRowsInPlace) {
    Scena scena;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scena.window));
    const auto widgets = scena.window.findChildren<QWidget*>().size();
    const QImage light = scena.window.grab().toImage();

    QApplication::setPalette(Colori::palette(true));
    QCoreApplication::processEvents();
    const QImage switched = scena.window.grab().toImage();
    EXPECT_EQ(scena.window.findChildren<QWidget*>().size(), widgets) << "no widget is made anew";

    Scena fresh;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.window));
    const QImage dark = fresh.window.grab().toImage();
    ASSERT_EQ(switched.size(), dark.size());

    // Each part as a window made in dark draws it, and unlike its light self.
    const auto area = [&](QWidget* w) { return QRect(w->mapTo(&scena.window, QPoint(0, 0)), w->size()); };
    const QRect indicator = area(scena.row->indicator());
    const QRect rows = area(scena.log->table())
                           .intersected(QRect(0, area(scena.log).top(), 460, 2 * FTMetrics::logRowHeight));
    for (const QRect& part : {area(scena.card), indicator, rows}) {
        SCOPED_TRACE(part.y());
        EXPECT_EQ(switched.copy(part), dark.copy(part));
        EXPECT_NE(switched.copy(part), light.copy(part));
    }
    // The card's edge: the separator over the window, in dark.
    const QRgb edge = switched.pixel(area(scena.card).center().x(), area(scena.card).top());
    const QRgb inside = switched.pixel(area(scena.card).center().x(), area(scena.card).top() + 5);
    EXPECT_NE(edge, inside);
    EXPECT_EQ(switched.pixel(indicator.center()), Colori::colore(FTColor::bad, Colori::palette(true)).rgb());
}

// The runs along a line of `image`, each whether it is drawn (far from
// `background`) and how long.
std::vector<std::pair<bool, int>> runs(const QImage& image, int y, int from, int to, QRgb background) {
    std::vector<std::pair<bool, int>> found;
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    int strongest = 0;
    for (int x = from; x < to; ++x)
        strongest = std::max(strongest, distance(image.pixel(x, y), background));
    for (int x = from; x < to; ++x) {
        const bool drawn = 2 * distance(image.pixel(x, y), background) > strongest;
        if (found.empty() || found.back().first != drawn)
            found.emplace_back(drawn, 1);
        else
            ++found.back().second;
    }
    return found;
}

TEST_F(FTVisteX11Test, TheDropBoxBorderIsSixOnFourOffInBothPalettes) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(Colori::palette(dark));
        FTDropBoxView box;
        box.setState(FTDropBoxView::Ready{"Studio"});
        box.resize(300, 200);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const QImage image = box.grab().toImage();
        ASSERT_EQ(image.devicePixelRatio(), 1.0);
        // Along the top edge, between the corners; the fill inside is the background.
        for (int y : {0, 1}) {
            const auto found = runs(image, y, 14, 286, image.pixel(150, 6));
            ASSERT_GT(found.size(), 20u);
            // The first and last runs are cut by the ends of the span.
            for (std::size_t i = 1; i + 1 < found.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(found[i].second, found[i].first ? 6 : 4);
            }
        }
        // Hovering: one solid line.
        box.setState(FTDropBoxView::Hovering{1, "1 kB"});
        const QImage solid = box.grab().toImage();
        EXPECT_EQ(runs(solid, 1, 14, 286, solid.pixel(150, 6)).size(), 1u);
    }
}

// The columns where `image` differs from its first pixel, first to last.
int inkWidth(const QImage& image) {
    int left = image.width(), right = -1;
    const QRgb ground = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right - left + 1;
}

TEST_F(FTVisteX11Test, MarkupInANameShowsAsItsCharacters) {
    const QString markup = QStringLiteral("<b>x</b>");
    const double literal = QFontMetricsF(FTFont::logName()).horizontalAdvance(markup);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = makeFTLabel(markup, FTFont::logName(), FTColor::primaryText);
    layout->addWidget(label);
    auto* log = new FTReceivedLogView::Vista;
    layout->addWidget(log);
    log->mostra({Entry::failed("<b>x</b>", "")});
    window.resize(400, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_GT(inkWidth(label->grab().toImage()), 0.8 * literal);
    const QRect firstRow = log->table()->visualRect(log->table()->model()->index(0, 0));
    QImage name = log->table()->viewport()->grab(firstRow.adjusted(11 + 14 + 10, 2, -11, -2)).toImage();
    EXPECT_GT(inkWidth(name), 0.8 * literal);
}

} // namespace
} // namespace orvanto
