#include "receiver/ui/HUDOverlay.hpp"

#include "foundation/L10n.hpp"
#include "support/EventLoopWait.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

std::string riga(const std::string& testo, int n) {
    std::size_t inizio = 0;
    for (int i = 0; i < n; ++i) inizio = testo.find('\n', inizio) + 1;
    return testo.substr(inizio, testo.find('\n', inizio) - inizio);
}

TEST(HUDStats, TheTextTable) {
    const std::string hint = L10n::text("hud.hint.toggle");
    const auto fresco = HUDStats{}.testo(hint);
    EXPECT_EQ(riga(fresco, 0), "╔══ Orvanto HUD ══╗");
    EXPECT_EQ(riga(fresco, 1), "║ FPS:          0.0");
    EXPECT_EQ(riga(fresco, 2), "║ Frames:     0");
    EXPECT_EQ(riga(fresco, 3), "║ Resolution: —");
    EXPECT_EQ(riga(fresco, 8), "╚════════════════════╝");
    EXPECT_EQ(fresco.substr(fresco.rfind('\n') + 1), hint) << "no line feed after the hint";

    struct Caso {
        HUDStats stats;
        int riga;
        const char* atteso;
    };
    HUDStats contatori;
    contatori.decodedTotal = -3;
    contatori.reasmDropped = 7;
    contatori.reasmDup = 8;
    contatori.reasmLate = 9;
    contatori.decodeErrors = 10;
    auto fps = [](double v) {
        HUDStats s;
        s.decodedFps = v;
        return s;
    };
    auto misura = [](std::int64_t w, std::int64_t h) {
        HUDStats s;
        s.resolution = {w, h};
        return s;
    };
    for (const auto& c : {Caso{fps(59.94), 1, "║ FPS:         59.9"},
                          Caso{fps(120.0), 1, "║ FPS:        120.0"},
                          Caso{fps(1234.5), 1, "║ FPS:        1234.5"},
                          Caso{misura(1920, 1080), 3, "║ Resolution: 1920×1080"},
                          Caso{misura(0, 1080), 3, "║ Resolution: —"},
                          Caso{misura(-1, 5), 3, "║ Resolution: —"}, Caso{contatori, 2, "║ Frames:     -3"},
                          Caso{contatori, 4, "║ Dropped:    7"}, Caso{contatori, 5, "║ Duplicate:  8"},
                          Caso{contatori, 6, "║ Late:       9"}, Caso{contatori, 7, "║ Errors:     10"}})
        EXPECT_EQ(riga(c.stats.testo(hint), c.riga), c.atteso);
}

class HUDOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        hostWidget = std::make_unique<QWidget>();
    }
    std::unique_ptr<QWidget> hostWidget;
    QWidget& host() { return *hostWidget; }
};

TEST_F(HUDOverlayTest, HiddenAtFirstShownByToggleAndRefreshedFromTheProvider) {
    host().resize(1024, 576);
    HUDOverlay hud;
    hud.attach(&host());
    ASSERT_TRUE(hud.textField());
    EXPECT_TRUE(hud.textField()->isHidden());
    int chiamate = 0;
    hud.statsProvider = [&] {
        ++chiamate;
        return HUDStats{.decodedTotal = 42, .decodedFps = 30, .resolution = {1280, 720}};
    };
    hud.toggle();
    EXPECT_FALSE(hud.textField()->isHidden());
    EXPECT_EQ(chiamate, 0) << "the first text comes 0.5 s later";
    ASSERT_TRUE(runEventsUntil([&] { return chiamate > 0; }, 3s));
    EXPECT_NE(hud.textField()->text().toStdString().find("1280×720"), std::string::npos);
    EXPECT_LE(hud.textField()->geometry().right(), 1024 - 16);
    EXPECT_EQ(hud.textField()->geometry().top(), 16);

    hud.toggle();
    hud.toggle();
    hud.toggle();
    EXPECT_FALSE(hud.visible());
    EXPECT_FALSE(hud.timerRunning()) << "toggled an even number of times within 0.5 s: no timer left";
}

bool verde(QRgb p) { return qGreen(p) > 200 && qRed(p) < 90 && qBlue(p) < 90; }

// The HUD's frame as drawn: a green rectangle whose four sides are whole,
// with nothing green beside it, whatever the figures.
TEST_F(HUDOverlayTest, TheFrameIsWholeAndTheFiguresStayInsideIt) {
    host().resize(1024, 576);
    for (const auto& stats : {HUDStats{}, HUDStats{.decodedTotal = 123456789012345,
                                                   .decodedFps = 1234.5,
                                                   .resolution = {123456, 654321},
                                                   .reasmDropped = -9876543210}}) {
        SCOPED_TRACE(stats.decodedTotal);
        HUDOverlay hud;
        hud.attach(&host());
        hud.statsProvider = [stats] { return stats; };
        hud.toggle();
        hud.refresh();
        const QImage immagine = hud.textField()->grab().toImage();
        ASSERT_FALSE(immagine.isNull());
        int sinistra = immagine.width(), destra = -1;
        for (int y = 0; y < immagine.height(); ++y)
            for (int x = 0; x < immagine.width(); ++x)
                if (verde(immagine.pixel(x, y))) {
                    sinistra = std::min(sinistra, x);
                    destra = std::max(destra, x);
                }
        ASSERT_LT(sinistra, destra);
        // The bottom edge: the lowest row green from side to side.
        int basso = -1;
        for (int y = immagine.height() - 1; y >= 0 && basso < 0; --y) {
            bool intera = true;
            for (int x = sinistra; x <= destra && intera; ++x) intera = verde(immagine.pixel(x, y));
            if (intera) basso = y;
        }
        ASSERT_GT(basso, 0) << "a whole bottom edge";
        int alto = 0;
        while (alto < basso && !verde(immagine.pixel(sinistra, alto))) ++alto;
        EXPECT_LT(alto, basso / 4) << "the sides start at the top";
        for (int y = alto; y <= basso; ++y) {
            ASSERT_TRUE(verde(immagine.pixel(sinistra, y))) << "left side broken at " << y;
            ASSERT_TRUE(verde(immagine.pixel(destra, y))) << "right side broken at " << y;
        }
        const std::string testo = hud.textField()->text().toStdString();
        EXPECT_NE(testo.find("Frames:     " + std::to_string(stats.decodedTotal)), std::string::npos)
            << "the whole figure in the text";
    }
}

TEST_F(HUDOverlayTest, AToggleBeforeAttachLeavesTheNewLabelHiddenUntilItIsToggledTwice) {
    HUDOverlay hud;
    hud.toggle();
    EXPECT_TRUE(hud.visible());
    EXPECT_TRUE(hud.timerRunning());
    hud.attach(&host());
    EXPECT_TRUE(hud.textField()->isHidden());
    hud.toggle();
    EXPECT_TRUE(hud.textField()->isHidden());
    EXPECT_FALSE(hud.timerRunning());
    hud.toggle();
    EXPECT_FALSE(hud.textField()->isHidden());
}

TEST_F(HUDOverlayTest, ReleasedWhileVisibleItStopsRefreshing) {
    auto hud = std::make_unique<HUDOverlay>();
    int chiamate = 0;
    hud->statsProvider = [&] {
        ++chiamate;
        return HUDStats{};
    };
    hud->attach(&host());
    hud->toggle();
    hud.reset();
    runEventsUntil([] { return false; }, 1200ms);
    EXPECT_EQ(chiamate, 0);
}

} // namespace
} // namespace orvanto
