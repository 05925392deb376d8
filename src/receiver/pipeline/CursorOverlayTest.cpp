#include "receiver/pipeline/CursorOverlay.hpp"

#include "platform/cursorimage/CursorTheme.hpp"
#include "platform/cursorimage/FixedCursorTheme.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/renderer/FakeRenderSurface.hpp"
#include "support/CapturedLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

CursorPixels shape(std::uint16_t side, std::uint16_t hotX, std::uint16_t hotY, std::uint32_t colour) {
    return CursorPixels{0,    side, side,
                        hotX, hotY, std::vector<std::uint32_t>(std::size_t{side} * side, colour)};
}

CursorPacket at(int x, int y, std::uint32_t sequence, CursorType type = CursorType::arrow,
                bool visible = true, int width = 1920, int height = 1080) {
    return CursorPacket{static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height),
                        sequence,
                        type,
                        visible};
}

// A window of 1440 × 900 points at scale 2, as on a 2880 × 1800 panel.
class CursorOverlayTest : public ::testing::Test {
  protected:
    CursorOverlayTest() {
        theme.add("left_ptr", shape(48, 8, 4, 0xFF000000));
        theme.add("text", shape(32, 16, 16, 0xFFFFFFFF));
        overlay.suCambio = [this] { ++changes; };
    }

    const SpriteLayer& layer() const { return overlay.layer(); }

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 100s};
    FixedCursorTheme theme;
    FakeRenderSurface surface{2880, 1800, 2};
    CursorOverlay overlay{surface, theme, clock};
    int changes = 0;
};

TEST_F(CursorOverlayTest, StartsHiddenAtTheParentsScale) {
    EXPECT_TRUE(layer().hidden);
    EXPECT_FALSE(layer().contents);
    EXPECT_EQ(layer().contentsScale, 2);
    EXPECT_EQ(overlay.currentType(), CursorType::arrow);
}

TEST_F(CursorOverlayTest, TheSendersScreenIsFittedAsTheVideoIs) {
    // Positions in the layer's space: points from the lower-left corner, y up.
    const struct {
        int x, y, width, height;
        bool shown;
        double positionX, positionY;
    } cases[] = {
        {1920, 1080, 1920, 1080, true, 1440, 45},
        {0, 0, 1920, 1080, true, 0, 855},
        {960, 540, 1920, 1080, true, 720, 450},
        {1921, 1080, 1920, 1080, false, 0, 0},
        {1920, 1081, 1920, 1080, false, 0, 0},
        {-1, 10, 1920, 1080, false, 0, 0},
        {10, -1, 1920, 1080, false, 0, 0},
        {0, 0, 0, 1080, false, 0, 0},
        {0, 0, 1920, 0, false, 0, 0},
        // Narrower than the window: bars left and right.
        {1200, 1200, 1200, 1200, true, 270 + 900, 0},
    };
    std::uint32_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "(" << c.x << ", " << c.y << ") of " << c.width << "×" << c.height);
        overlay.update(at(c.x, c.y, ++sequence, CursorType::arrow, true, c.width, c.height));
        EXPECT_EQ(layer().hidden, !c.shown);
        if (!c.shown) continue;
        EXPECT_DOUBLE_EQ(layer().positionX, c.positionX);
        EXPECT_DOUBLE_EQ(layer().positionY, c.positionY);
    }
}

TEST_F(CursorOverlayTest, TheGeometryLineComesWhenItChangesAtMostEveryFiveSeconds) {
    ManualClock late{Clock::TimePoint{} + 1'000'000s};
    CursorOverlay logging(surface, theme, late);
    const std::string fullHD = "[CursorOverlay] 📐 layer 1440×900 punti · scala 2.0× · pacchetto 1920×1080 · video "
                               "1440×810 a (0,45) · fattore 0.7500×0.7500";
    const std::string hd = "[CursorOverlay] 📐 layer 1440×900 punti · scala 2.0× · pacchetto 1280×720 · video "
                           "1440×810 a (0,45) · fattore 1.1250×1.1250";
    logging.update(at(10, 10, 1));
    late.advance(5s);
    logging.update(at(20, 10, 2));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{fullHD})) << "the same geometry says nothing new";
    logging.update(at(30, 10, 3, CursorType::arrow, true, 1280, 720));
    late.advance(4999ms);
    logging.update(at(40, 10, 4));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{fullHD, hd}));
    late.advance(1ms);
    logging.update(at(50, 10, 5));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{fullHD, hd, fullHD}));
}

TEST_F(CursorOverlayTest, OldPacketsAreIgnoredForASecond) {
    overlay.update(at(100, 100, 10));
    overlay.update(at(200, 100, 9));
    EXPECT_DOUBLE_EQ(layer().positionX, 75) << "9 after 10 within a second";
    clock.advance(1001ms);
    overlay.update(at(200, 100, 9));
    EXPECT_DOUBLE_EQ(layer().positionX, 150) << "a sender that restarted its numbering";

    clock.advance(1001ms);
    overlay.update(at(300, 100, 0xFFFFFFFF));
    overlay.update(at(400, 100, 0));
    EXPECT_DOUBLE_EQ(layer().positionX, 300) << "0 follows 2^32 − 1";
}

TEST_F(CursorOverlayTest, AnInvisiblePacketHidesAndTheNextVisibleOneShows) {
    overlay.update(at(100, 100, 1));
    overlay.update(at(100, 100, 2, CursorType::arrow, false));
    EXPECT_TRUE(layer().hidden);
    overlay.update(at(400, 200, 3));
    EXPECT_FALSE(layer().hidden);
    EXPECT_DOUBLE_EQ(layer().positionX, 300);
    EXPECT_DOUBLE_EQ(layer().positionY, 855 - 150);
}

TEST_F(CursorOverlayTest, AShapeChangeSwapsImageAndAnchorAndARepeatLeavesThem) {
    overlay.update(at(100, 100, 1));
    ASSERT_TRUE(layer().contents);
    EXPECT_EQ(layer().contents->argb[0], 0xFF000000u);
    // 48 pixels at scale 2: 24 points, the hot spot (8, 4) pixels from the top-left.
    EXPECT_DOUBLE_EQ(layer().boundsWidth, 24);
    EXPECT_DOUBLE_EQ(layer().anchorX, 4.0 / 24);
    EXPECT_DOUBLE_EQ(layer().anchorY, 1 - 2.0 / 24);

    overlay.update(at(100, 100, 2, CursorType::iBeam));
    EXPECT_EQ(overlay.currentType(), CursorType::iBeam);
    EXPECT_EQ(layer().contents->argb[0], 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(layer().boundsWidth, 16);
    EXPECT_DOUBLE_EQ(layer().anchorX, 0.5);

    const auto shown = layer().contents;
    const auto asked = theme.asked().size();
    overlay.update(at(100, 100, 3, CursorType::iBeam));
    EXPECT_EQ(layer().contents, shown);
    EXPECT_EQ(theme.asked().size(), asked);
    overlay.update(at(100, 100, 4, CursorType::arrow));
    overlay.update(at(100, 100, 5, CursorType::iBeam));
    EXPECT_EQ(layer().contents, shown) << "made once, then taken from the cache";
}

TEST_F(CursorOverlayTest, AShapeTheThemeLacksIsTheArrowAndWithoutAnArrowNothingChanges) {
    overlay.update(at(100, 100, 1, CursorType::dragLink));
    ASSERT_TRUE(layer().contents);
    EXPECT_EQ(layer().contents->argb[0], 0xFF000000u) << "the arrow";
    EXPECT_EQ(overlay.currentType(), CursorType::dragLink);

    FixedCursorTheme empty;
    CursorOverlay bare(surface, empty, clock);
    surface.pointerLayer().anchorX = 0.25;
    bare.update(at(100, 100, 1, CursorType::iBeam));
    EXPECT_FALSE(layer().contents);
    EXPECT_DOUBLE_EQ(layer().anchorX, 0.25);
    EXPECT_EQ(empty.asked(), (std::vector<std::string>{"text", "xterm", "left_ptr"}));
}

TEST_F(CursorOverlayTest, AForwardedSpriteTakesOverFromTheStandardShapes) {
    overlay.update(at(100, 100, 1));
    auto image = std::make_shared<const CursorPixels>(shape(64, 0, 0, 0xFF00FF00));
    overlay.applySprite(image, 32, 32, 8, 24);
    EXPECT_TRUE(overlay.hasForwardedSprite());
    EXPECT_EQ(layer().contents, image);
    EXPECT_DOUBLE_EQ(layer().anchorX, 0.25);
    EXPECT_DOUBLE_EQ(layer().anchorY, 0.25);
    overlay.update(at(100, 100, 2, CursorType::pointingHand));
    EXPECT_EQ(layer().contents, image) << "another shape keeps the forwarded image";
}

TEST_F(CursorOverlayTest, AForwardedSpritesScaleSizeAndHotSpotAreHeldInBounds) {
    const struct {
        std::uint16_t pixels;
        double points, hotSpot;
        bool applied;
        double contentsScale, bounds, anchorX;
    } cases[] = {
        {64, 32, 16, true, 2, 32, 0.5},
        {48, 32, 16, true, 2, 32, 0.5}, // 1.5 rounds up
        {16, 16, 4, true, 1, 16, 0.25},
        {16, 32, 8, true, 1, 32, 0.25}, // never below 1
        {64, 0, 0, false, 0, 0, 0},
        {64, 300, 400, true, 1, 256, 1}, // held at 256 points, the hot spot inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " pixels for " << c.points << " points");
        FakeRenderSurface target(2880, 1800, 2);
        CursorOverlay fresh(target, theme, clock);
        fresh.applySprite(std::make_shared<const CursorPixels>(shape(c.pixels, 0, 0, 0xFF0000FF)), c.points,
                          c.points, c.hotSpot, c.hotSpot);
        EXPECT_EQ(fresh.hasForwardedSprite(), c.applied);
        if (!c.applied) {
            EXPECT_FALSE(fresh.layer().contents);
            continue;
        }
        EXPECT_DOUBLE_EQ(fresh.layer().contentsScale, c.contentsScale);
        EXPECT_DOUBLE_EQ(fresh.layer().boundsWidth, c.bounds);
        EXPECT_DOUBLE_EQ(fresh.layer().anchorX, c.anchorX);
    }
}

TEST_F(CursorOverlayTest, EveryChangeAndOnlyAChangeAsksForARedraw) {
    overlay.update(at(100, 100, 1));
    EXPECT_EQ(changes, 1);
    overlay.update(at(100, 100, 2));
    EXPECT_EQ(changes, 1) << "the same place";
    overlay.update(at(101, 100, 3));
    overlay.update(at(101, 100, 4, CursorType::arrow, false));
    overlay.update(at(101, 100, 5, CursorType::arrow, false));
    EXPECT_EQ(changes, 3);
    overlay.applySprite(std::make_shared<const CursorPixels>(shape(32, 0, 0, 1)), 16, 16, 0, 0);
    EXPECT_EQ(changes, 4);
}

TEST(CursorOverlayTheme, EveryShapeLoadsFromTheInstalledTheme) {
    ::unsetenv("XCURSOR_THEME");
    ::unsetenv("XCURSOR_SIZE");
    auto theme = CursorTheme::xcursor();
    FakeRenderSurface surface(1920, 1080);
    ManualClock clock;
    CursorOverlay overlay(surface, *theme, clock);
    overlay.update(at(10, 10, 1));
    if (!overlay.layer().contents) GTEST_SKIP() << "no cursor theme installed (adwaita-icon-theme)";
    const auto arrow = overlay.layer().contents;
    for (int raw = 1; raw <= static_cast<int>(CursorType::iBeamVertical); ++raw) {
        SCOPED_TRACE(raw);
        overlay.update(at(10, 10, static_cast<std::uint32_t>(raw + 1), static_cast<CursorType>(raw)));
        ASSERT_TRUE(overlay.layer().contents);
        EXPECT_NE(overlay.layer().contents->argb, arrow->argb) << "a shape of its own, not the arrow";
        EXPECT_GT(overlay.layer().boundsWidth, 0);
    }
}

} // namespace
} // namespace orvanto
