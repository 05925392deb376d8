// The painter of the end-to-end tests and the reading of what a screen
// shows of its frames: numbers read back from the strip at the sizes a
// window shows them, neighbouring frames told apart by PSNR, and the
// painter's frames on a real X server at its rate.

#include "platform/displays/TestXServer.hpp"
#include "support/PaintedFrames.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestPainter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(PaintedFrames, TheNumberIsReadBackAtTheSizesAWindowShowsItAt) {
    for (const auto& [w, h] : {std::pair{1920, 1080}, {1280, 720}, {960, 540}, {1366, 768}})
        for (const std::uint32_t number : {0u, 1u, 2u, 1023u, 0xfffffu, 0x5a5a5u}) {
            const Picture shown = scaledTo(paintedFrame(number, 1920, 1080), w, h);
            EXPECT_EQ(FrameStrip::read(shown, {0, 0, w, h}, 1080), number) << w << "x" << h;
        }
}

TEST(PaintedFrames, TheNumberIsReadWhereTheWindowPlacesThePicture) {
    // 1920×1080 shown in a 1920×1200 window: bands of 60 rows above and below.
    const PixelRect window{0, 0, 1920, 1200};
    const PixelRect shown = fittedRect(1920, 1080, window);
    EXPECT_EQ(shown, (PixelRect{0, 60, 1920, 1080}));
    Picture picture(1920, 1200);
    const Picture frame = paintedFrame(777, 1920, 1080);
    std::copy(frame.pixels.begin(), frame.pixels.end(), picture.pixels.begin() + 60 * 1920);
    EXPECT_EQ(FrameStrip::read(picture, shown, 1080), 777u);
    EXPECT_EQ(cropped(picture, shown).pixels, frame.pixels);
    EXPECT_EQ(fittedRect(1920, 1080, {10, 20, 1280, 1024}), (PixelRect{10, 20 + 152, 1280, 720}));
}

TEST(PaintedFrames, ADamagedStripGivesNoNumber) {
    const int w = 1920, h = 1080;
    const int block = w / FrameStrip::blocks;
    struct Case {
        const char* what;
        int block;
        std::uint32_t colour;
    };
    for (const Case& c : {Case{"a grey block, as a frame half blended", 5, 0x808080u},
                          Case{"the start block black", 0, 0x000000u},
                          Case{"one bit flipped, caught by the parity", 20, 0xffffffu}}) {
        Picture frame = paintedFrame(2, w, h); // bit 20 (the lowest) of 2 is black
        for (int y = 0; y < FrameStrip::height; ++y)
            for (int x = c.block * block + 4; x < (c.block + 1) * block - 4; ++x) frame.at(x, y) = c.colour;
        EXPECT_EQ(FrameStrip::read(frame, {0, 0, w, h}, h), std::nullopt) << c.what;
    }
}

TEST(PaintedFrames, NeighbouringFramesAreToldApartByPsnr) {
    const Picture a = paintedFrame(100, 640, 360), b = paintedFrame(101, 640, 360);
    EXPECT_EQ(psnr(a, a), std::numeric_limits<double>::infinity());
    EXPECT_LT(psnr(b, a), 33.0) << "a frame one step on would pass for the same";
    EXPECT_GT(psnr(b, a), 15.0);
    // Half the picture off by one level, the rest exact: 10·log10(255² / 0.5).
    Picture same = a;
    for (std::size_t i = 0; i < same.pixels.size() / 2; ++i)
        for (int s : {16, 8, 0}) {
            const std::uint32_t v = (same.pixels[i] >> s) & 0xff;
            same.pixels[i] = (same.pixels[i] & ~(0xffu << s)) | ((v < 255 ? v + 1 : v - 1) << s);
        }
    EXPECT_NEAR(psnr(same, a), 10 * std::log10(255.0 * 255.0 / 0.5), 0.01);
}

TEST(PaintedFrames, ScalingAveragesTheAreaEachPixelCovers) {
    Picture checker(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) checker.at(x, y) = (x + y) % 2 ? 0xffffffu : 0x000000u;
    const Picture half = scaledTo(checker, 2, 1);
    EXPECT_EQ(half.pixels, (std::vector<std::uint32_t>{0x808080u, 0x808080u}));
    Picture flat(3, 3);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 0x204060u);
    const Picture grown = scaledTo(flat, 7, 5);
    EXPECT_TRUE(std::all_of(grown.pixels.begin(), grown.pixels.end(), [](auto p) { return p == 0x204060u; }));
}

class PainterOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.running()) GTEST_SKIP() << "no test X server: " << server_.failure();
    }
    TestXServer server_{TestXServer::Kind::xvfb, "1920x1080x24"};
};

TEST_F(PainterOnXvfb, PaintsOnTheOutputsRectangleWhatTheScreenThenShows) {
    const auto outputs = litOutputs(server_.name());
    ASSERT_EQ(outputs.size(), 1u);
    const PixelRect rect = outputs.begin()->second;
    EXPECT_EQ(rect, (PixelRect{0, 0, 1920, 1080}));
    TestPainter painter(server_.name(), rect);
    ASSERT_TRUE(painter.ready()) << painter.failure();
    ScreenReader reader(server_.name());
    ASSERT_TRUE(reader.connected());
    for (std::uint32_t number : {41u, 42u}) {
        const std::int64_t before = monotonicNanoseconds();
        const std::int64_t paintedAt = painter.paint(number);
        EXPECT_GE(paintedAt, before);
        const Picture shown = reader.grab(rect);
        EXPECT_EQ(FrameStrip::read(shown, {0, 0, 1920, 1080}, 1080), number);
        EXPECT_EQ(psnr(shown, paintedFrame(number, 1920, 1080)), std::numeric_limits<double>::infinity());
        const Picture strip = reader.grabShared({0, 0, 1920, FrameStrip::height});
        EXPECT_EQ(FrameStrip::read(strip, {0, 0, 1920, 1080}, 1080), number) << "the strip alone, over MIT-SHM";
    }
    EXPECT_EQ(painter.painted().size(), 2u);
}

TEST_F(PainterOnXvfb, PaintsARectangleOfItsOwnAndNothingBeside) {
    const PixelRect rect{640, 300, 640, 360};
    TestPainter painter(server_.name(), rect);
    ASSERT_TRUE(painter.ready()) << painter.failure();
    ScreenReader reader(server_.name());
    const Picture before = reader.grab({0, 0, 640, 300});
    painter.paint(9);
    EXPECT_EQ(FrameStrip::read(reader.grab(rect), {0, 0, 640, 360}, 360), 9u);
    EXPECT_EQ(reader.grab({0, 0, 640, 300}).pixels, before.pixels);
}

TEST_F(PainterOnXvfb, PaintsRisingNumbersNoFasterThanItsRate) {
    for (const int fps : {30, 60}) {
        TestPainter painter(server_.name(), {0, 0, 1920, 1080});
        ASSERT_TRUE(painter.ready()) << painter.failure();
        ScreenReader reader(server_.name());
        painter.start(fps, 1000);
        std::vector<std::uint32_t> seen;
        // A second and a half and at least a dozen frames, however long a
        // loaded machine takes to paint them.
        const auto started = std::chrono::steady_clock::now();
        const auto enough = [&] {
            const auto now = std::chrono::steady_clock::now();
            return now - started > 30s || (now - started >= 1500ms && painter.painted().size() >= 12);
        };
        while (!enough()) {
            if (auto n = FrameStrip::read(reader.grabShared({0, 0, 1920, FrameStrip::height}), {0, 0, 1920, 1080}, 1080))
                seen.push_back(*n);
            std::this_thread::sleep_for(5ms);
        }
        painter.stop();
        const auto painted = painter.painted();
        ASSERT_GE(painted.size(), 10u) << fps << " fps";
        // Every number from the first, none skipped.
        EXPECT_EQ(painted.begin()->first, 1000u);
        EXPECT_EQ(painted.rbegin()->first - painted.begin()->first + 1, painted.size());
        // Never ahead of its beat (a median, so that the catching up after a
        // stall does not count); how closely it keeps the beat is the
        // machine's speed, which the glass-to-glass benchmark prints.
        const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
        EXPECT_GE(painter.medianPeriod(), period * 9 / 10) << fps << " fps";
        ASSERT_GE(seen.size(), 2u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the screen went back to an older frame";
        EXPECT_GT(seen.back(), seen.front());
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto n) { return painted.count(n) == 1; }));
    }
}

TEST_F(PainterOnXvfb, ACyclePaintsItsFramesMadeOnceInTurn) {
    const PixelRect rect{0, 0, 640, 360};
    TestPainter painter(server_.name(), rect);
    ASSERT_TRUE(painter.ready()) << painter.failure();
    ScreenReader reader(server_.name());
    // From 4 in a cycle of 3: 1, 2, 0, 1 ...
    painter.start(30, 4, 3);
    std::set<std::uint32_t> seen;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (seen.size() < 3 && std::chrono::steady_clock::now() < end) {
        const Picture shown = reader.grab(rect);
        if (const auto n = FrameStrip::read(shown, {0, 0, 640, 360}, 360)) {
            seen.insert(*n);
            EXPECT_EQ(psnr(shown, paintedFrame(*n, 640, 360)), std::numeric_limits<double>::infinity()) << *n;
        }
    }
    painter.stop();
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 1, 2}));
    const auto painted = painter.painted();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.rbegin()->first, 2u);
}

} // namespace
} // namespace orvanto
