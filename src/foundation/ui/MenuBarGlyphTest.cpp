#include "foundation/ui/MenuBarGlyph.hpp"

#include "support/OffscreenApplication.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Kind = MenuBarGlyph::Kind;

class MenuBarGlyphTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
};

QImage drawn(Kind kind) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    MenuBarGlyph::disegna(painter, kind, 100, Qt::black);
    return image;
}

enum Expect { solid, clear };

struct Probe {
    const char* where;
    int x, y; // the pixel covering x..x+1, y..y+1 on the 100-unit grid
    Expect idle, sender, receiver;
};

// A (9,16 58×47) is the large screen, B (54,55 37×29) the small one, C (49,50
// 47×39) the gap around B; strokes are 7 units wide, centred on the edges.
const std::vector<Probe> probes{
    {"inside A", 30, 40, solid, clear, solid},
    {"A's left edge", 10, 40, solid, solid, solid},
    {"A's top edge", 30, 16, solid, solid, solid},
    {"inside B", 72, 70, solid, solid, clear},
    {"B's left edge", 54, 70, solid, solid, solid},
    {"B's bottom edge", 72, 83, solid, solid, solid},
    {"the gap above B, over A", 60, 50, clear, clear, clear},
    {"the gap left of B, over A", 49, 62, clear, clear, clear},
    {"the gap right of B, beyond A", 95, 70, clear, clear, clear},
    {"just left of the gap, on A", 46, 40, solid, clear, solid},
    {"outside both", 4, 90, clear, clear, clear},
};

TEST_F(MenuBarGlyphTest, EachKindFillsAndHollowsItsScreensWithAClearGap) {
    for (Kind kind : {Kind::idle, Kind::sender, Kind::receiver}) {
        QImage image = drawn(kind);
        for (const Probe& probe : probes) {
            Expect expected = kind == Kind::idle     ? probe.idle
                              : kind == Kind::sender ? probe.sender
                                                     : probe.receiver;
            int alpha = qAlpha(image.pixel(probe.x, probe.y));
            if (expected == solid) {
                EXPECT_GT(alpha, 200) << probe.where << ", kind " << static_cast<int>(kind);
            } else {
                EXPECT_LT(alpha, 30) << probe.where << ", kind " << static_cast<int>(kind);
            }
        }
    }
}

TEST_F(MenuBarGlyphTest, TheGapClearsOnlyWhatTheGlyphDrew) {
    // Drawn over an opaque background, the gap punches through to
    // transparent: the tray shows whatever lies behind the icon there.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    MenuBarGlyph::disegna(painter, Kind::idle, 100, Qt::black);
    painter.end();
    EXPECT_EQ(qAlpha(image.pixel(60, 50)), 0);
    EXPECT_EQ(image.pixel(4, 90), qRgba(255, 255, 255, 255));
}


TEST_F(MenuBarGlyphTest, TheIconIsAMaskThatReadsOnDarkAndLightPanels) {
    QIcon icon = MenuBarGlyph::immagine(Kind::idle, MenuBarGlyph::lato);
    EXPECT_TRUE(icon.isMask());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(19, 19)});
    const QImage image = icon.pixmap(QSize(22, 22)).toImage();
    for (QColor panel : {QColor(0x20, 0x20, 0x20), QColor(0x30, 0x3a, 0x4a), QColor(0xf0, 0xf0, 0xf0),
                         QColor(0xd6, 0xd6, 0xd6)}) {
        QImage onPanel(image.size(), QImage::Format_ARGB32);
        onPanel.fill(panel);
        QPainter(&onPanel).drawImage(0, 0, image);
        // Pixels that stand out from the panel by half the grey scale.
        int standOut = 0;
        for (int y = 0; y < onPanel.height(); ++y)
            for (int x = 0; x < onPanel.width(); ++x)
                if (std::abs(qGray(onPanel.pixel(x, y)) - qGray(panel.rgb())) > 128) ++standOut;
        // On a light panel the rim outlines both screens; on a dark one the fill shows.
        EXPECT_GT(standOut, 48) << panel.name().toStdString();
    }
}

TEST_F(MenuBarGlyphTest, AHighDensityRenderingIsDrawnAtFullResolution) {
    QPixmap pixmap = MenuBarGlyph::immagine(Kind::sender, MenuBarGlyph::lato).pixmap(QSize(19, 19), 2.0);
    EXPECT_EQ(pixmap.size(), QSize(38, 38));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
}

} // namespace
} // namespace orvanto
