#include "platform/cursorimage/CursorImage.hpp"

#include "platform/cursorimage/TestCursorWindow.hpp"
#include "platform/displays/TestXServer.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint32_t> filled(int count, std::uint32_t argb) {
    return std::vector<std::uint32_t>(count, argb);
}

// Events reach the layer's own connection at the server's pace.
std::optional<std::uint32_t> serialOtherThan(CursorImage& image, std::optional<std::uint32_t> old) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto serial = image.serial();
        if (serial != old) return serial;
        std::this_thread::sleep_for(5ms);
    }
    return old;
}

TEST(CursorImage, UnreachableServerGivesNoLayer) {
    EXPECT_EQ(CursorImage::xfixes(":4999"), nullptr);
}

TEST(CursorImage, FollowsTheShapeUnderThePointer) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    TestCursorWindow window(server.name(), 0, 0, 640, 480);
    if (!window.usable()) GTEST_SKIP() << "the test server lacks RENDER or XTEST";
    auto image = CursorImage::xfixes(server.name());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->serial(), std::nullopt) << "no change yet";

    auto pixels = filled(24 * 16, 0xFF204060);
    pixels[3] = 0x80402010;
    window.movePointer(100, 100);
    window.setCursor(24, 16, 5, 7, pixels);
    auto first = serialOtherThan(*image, std::nullopt);
    ASSERT_TRUE(first);
    auto shown = image->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->serial, *first);
    EXPECT_EQ(shown->width, 24);
    EXPECT_EQ(shown->height, 16);
    EXPECT_EQ(shown->hotX, 5);
    EXPECT_EQ(shown->hotY, 7);
    EXPECT_EQ(shown->argb, pixels);

    window.setCursor(8, 8, 0, 0, filled(64, 0xFFFFFFFF));
    auto second = serialOtherThan(*image, first);
    ASSERT_NE(second, first);
    shown = image->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->serial, *second);
    EXPECT_EQ(shown->width, 8);
}

} // namespace
} // namespace orvanto
