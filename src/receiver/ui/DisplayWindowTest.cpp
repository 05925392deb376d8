#include "receiver/ui/DisplayWindow.hpp"

#include "platform/cursorimage/FixedCursorTheme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "foundation/L10n.hpp"
#include "platform/renderer/Renderer.hpp"
#include "receiver/ui/VistaOspite.hpp"
#include "screen/ui/PannelliSchermoBlocchi.hpp"
#include "support/CapturedLog.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The window's content, in the X server's pixels from the screen's corner.
QPoint placeOnServer(const std::string& display, QWidget& window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* reply = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window.winId()), root, 0, 0),
        nullptr);
    const QPoint place = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    xcb_disconnect(connection);
    return place;
}

// The window as the window manager shows it, on a connection of the test's own.
struct OnServer {
    // In the X server's pixels, the frame included.
    QRect frame;
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    std::vector<std::uint32_t> extents;
    std::vector<std::string> allowedActions;
};

OnServer onServer(const std::string& display, QWidget& window) {
    OnServer result;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto id = static_cast<xcb_window_t>(window.winId());
    auto atom = [c](const std::string& name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    auto values = [&](const char* name, xcb_atom_t type) {
        std::vector<std::uint32_t> found;
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, id, atom(name), type, 0, 64), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            found.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return found;
    };
    result.extents = values("_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    result.extents.resize(4, 0);
    for (auto action : values("_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)) {
        auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, action), nullptr);
        if (reply) result.allowedActions.emplace_back(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
    }
    auto* corner = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (corner && geometry) {
        const auto& e = result.extents;
        result.frame = QRect(corner->dst_x - static_cast<int>(e[0]), corner->dst_y - static_cast<int>(e[2]),
                             geometry->width + static_cast<int>(e[0] + e[1]), geometry->height + static_cast<int>(e[2] + e[3]));
    }
    std::free(geometry);
    std::free(corner);
    xcb_disconnect(c);
    return result;
}

// The X server's own picture, read from the root window.
struct ScreenPicture {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, rows from the top

    static ScreenPicture of(const std::string& display) {
        ScreenPicture picture;
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        picture.width = screen->width_in_pixels;
        picture.height = screen->height_in_pixels;
        auto* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                             screen->height_in_pixels, ~0u),
            nullptr);
        if (reply && xcb_get_image_data_length(reply) >= picture.width * picture.height * 4) {
            const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
            picture.pixels.assign(data, data + picture.width * picture.height);
            for (auto& pixel : picture.pixels) pixel &= 0xFFFFFF;
        }
        std::free(reply);
        xcb_disconnect(c);
        return picture;
    }
    // Pixels of `area` that are not black.
    std::size_t lit(const QRect& area) const {
        std::size_t count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) count += pixels[std::size_t(y) * width + x] != 0;
        return count;
    }
};

// The root's picture where nothing covers it: the desktop as it was.
void paintRoot(const std::string& display, bool white) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t pixel = white ? screen->white_pixel : screen->black_pixel;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // A round trip: the server has done the above.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Top-level windows of the X server, bottom first: frames of managed windows.
std::vector<xcb_window_t> stacking(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<xcb_window_t> order;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const auto* children = xcb_query_tree_children(tree);
        order.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    xcb_disconnect(c);
    return order;
}

// The top-level window that holds `window`: its frame when one is managed.
xcb_window_t topLevelOf(const std::string& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (;;) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) break;
        window = parent;
    }
    xcb_disconnect(c);
    return window;
}

// A screen of 1920 × 1080 points at twice as many pixels, managed by openbox.
class DisplayWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ::setenv("QT_SCALE_FACTOR", "2", 1); }

    void SetUp() override {
        auto& application = XvfbApplication<QApplication>::shared("3840x2160x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        manager = std::make_unique<TestWindowManager>(display);
        if (!manager->running()) GTEST_SKIP() << "no window manager: " << manager->failure();
        ambiente.main = &main;
        ambiente.theme = std::make_shared<FixedCursorTheme>();
    }

    std::shared_ptr<DisplayWindow> make(bool windowed) {
        return DisplayWindow::make(QGuiApplication::primaryScreen(), device, windowed, QSize(1024, 576),
                                   ambiente);
    }
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit, &main);
    }
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }
    // Shown, then taken to full screen 0.1 s later, as the receiver engine does.
    void showFullScreen(DisplayWindow& window) {
        window.mostra();
        main.asyncAfter(100ms, [&window] {
            DisplayWindowCore::whenClosingDone([&window] {
                if (window.visibile()) window.alternaTuttoSchermo();
            });
        });
    }

    CapturedLog log;
    MainQueue main;
    std::string display;
    std::unique_ptr<TestWindowManager> manager;
    DisplayWindow::Ambiente ambiente;
    RenderDevice device{RenderDevice::Api::openGL, 3, 3, {}};
};

TEST_F(DisplayWindowTest, WindowedItIsCentredAndItsSurfaceFollowsTheScale) {
    auto window = make(true);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvanto Receiver — Test"));
    window->mostra();
    // Before the window manager has framed and placed it, the window passes
    // through other places, (0, 0) among them.
    QPoint place;
    EXPECT_TRUE(until([&] {
        place = placeOnServer(display, *window);
        return window->vista().isValid() && place == QPoint(896, 504);
    })) << "(448, 252) points; last seen at (" << place.x() << ", " << place.y() << ")";
    EXPECT_EQ(window->geometry().topLeft(), QPoint(448, 252));
    EXPECT_EQ(window->metalLayer().drawableSize(), (RenderSurface::PixelSize{2048, 1152}));
    EXPECT_EQ(window->metalLayer().bounds(), (RenderSurface::PointSize{1024, 576}));
    EXPECT_EQ(window->metalLayer().contentsScale(), 2);
    EXPECT_EQ(linesWith("📐"),
              std::vector<std::string>{"[DisplayWindow] 📐 superficie di disegno riallineata → "
                                       "1024×576 punti · 2048×1152 pixel · scala 2.0×"});

    window->resize(1024, 576);
    window->vista().riallineaSuperficie();
    window->resize(800, 600);
    ASSERT_TRUE(until([&] { return window->metalLayer().drawableSize().width == 1600; }));
    EXPECT_EQ(linesWith("📐").size(), 2u) << "a new size, and none for the same size";

    EXPECT_NE(window->displayID(), 0u);
    EXPECT_EQ(window->displayID(), Displays::x11()->list().front().id);
    window->chiudiUscendoDalTuttoSchermo();
    EXPECT_FALSE(window->isVisible()) << "a windowed close is immediate";
    EXPECT_EQ(DisplayWindowCore::chiusureInCorso(), 0u);
}

TEST_F(DisplayWindowTest, FullScreenIsEnteredAfterShowingAndLeftBeforeClosing) {
    auto window = make(false);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvanto"));
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
    showFullScreen(*window);
    ASSERT_TRUE(until([&] { return window->inTuttoSchermo(); })) << "the window manager confirms full screen";
    EXPECT_FALSE(window->animazioneTuttoSchermo());
    ASSERT_TRUE(until([&] { return window->metalLayer().drawableSize().width == 3840; }));
    EXPECT_EQ(window->metalLayer().drawableSize().height, 2160);

    std::vector<std::string> ran;
    window->chiudiUscendoDalTuttoSchermo();
    EXPECT_TRUE(window->animazioneTuttoSchermo()) << "asked to leave";
    EXPECT_TRUE(window->isVisible());
    DisplayWindowCore::whenClosingDone([&] {
        ran.push_back(window->isVisible() ? "while open" : "after close");
        ran.push_back(window->inTuttoSchermo() ? "in full screen" : "out of full screen");
    });
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(until([&] { return !ran.empty(); }, 3s)) << "closed on the confirmed exit, before the 4 s";
    EXPECT_EQ(ran, (std::vector<std::string>{"after close", "out of full screen"}));
    EXPECT_TRUE(linesWith("⚠️").empty());
}

TEST_F(DisplayWindowTest, F11LeavesFullScreenForADecoratedMovableWindowAndTakesItBack) {
    TestKeyboard keyboard(display);
    const xcb_keycode_t f11 = keyboard.keyOf(0xffc8);
    ASSERT_NE(f11, 0) << "the test server's keyboard types F11";
    auto window = make(false);
    showFullScreen(*window);
    ASSERT_TRUE(until([&] { return window->inTuttoSchermo() && window->metalLayer().drawableSize().width == 3840; }));
    EXPECT_EQ(onServer(display, *window).frame, QRect(0, 0, 3840, 2160));

    keyboard.chord({f11});
    ASSERT_TRUE(until([&] { return !window->inTuttoSchermo() && onServer(display, *window).extents[2] > 0; }))
        << "out of full screen with a title bar";
    const OnServer normal = onServer(display, *window);
    EXPECT_TRUE(QRect(0, 0, 3840, 2160).contains(normal.frame)) << "wholly on the screen";
    EXPECT_LT(normal.frame.width(), 3840);
    EXPECT_LT(normal.frame.height(), 2160);
    EXPECT_GT(normal.frame.width(), 3840 / 2) << "still most of the screen";
    EXPECT_NE(std::find(normal.allowedActions.begin(), normal.allowedActions.end(), "_NET_WM_ACTION_MOVE"),
              normal.allowedActions.end());

    keyboard.chord({f11});
    ASSERT_TRUE(until([&] { return window->inTuttoSchermo() && window->metalLayer().drawableSize().width == 3840; }))
        << "F11 again takes it back to full screen";
    EXPECT_EQ(onServer(display, *window).frame, QRect(0, 0, 3840, 2160));
    window->chiudiUscendoDalTuttoSchermo();
    ASSERT_TRUE(until([&] { return DisplayWindowCore::chiusureInCorso() == 0; }));
}

TEST_F(DisplayWindowTest, ACloseRequestGoesToTheOwnerWhenItAsks) {
    auto window = make(true);
    int asked = 0;
    window->onChiusuraRichiesta = [&] { ++asked; };
    window->mostra();
    ASSERT_TRUE(until([&] { return window->metalLayer().acquire(); })) << "on screen";
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
    window->onChiusuraRichiesta = nullptr;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// Until its first picture the window is black with its waiting text, never
// what was on the screen under it; the connection bar, shown before or after
// it went full screen, stays above it.
TEST_F(DisplayWindowTest, BeforeItsFirstPictureItIsBlackWithTheWaitingTextAndTheBarStaysAbove) {
    paintRoot(display, true);
    struct BlackAgain {
        std::string display;
        ~BlackAgain() { paintRoot(display, false); }
    } blackAgain{display};
    std::unique_ptr<QWidget> before(PannelliSchermo::pannello(420, 56));
    before->move(750, 16);
    before->show();
    ASSERT_TRUE(until([&] { return before->windowHandle() && before->windowHandle()->isExposed(); }));

    auto window = make(false);
    showFullScreen(*window);
    ASSERT_TRUE(until([&] { return window->inTuttoSchermo() && window->metalLayer().drawableSize().width == 3840; }));
    std::unique_ptr<QWidget> after(PannelliSchermo::pannello(420, 56));
    after->move(750, 100);
    after->show();

    const auto above = [&](QWidget& panel) {
        const auto order = stacking(display);
        const auto at = [&](QWidget& w) {
            return std::find(order.begin(), order.end(), topLevelOf(display, static_cast<xcb_window_t>(w.winId())));
        };
        return at(panel) != order.end() && at(*window) != order.end() && at(panel) > at(*window);
    };
    EXPECT_TRUE(until([&] { return above(*before) && above(*after); }, 5s))
        << "the bars are above the full-screen window";

    // Away from the bars and the text: the band of the screen's top and bottom quarters.
    const QRect top(0, 400, 3840, 400), bottom(0, 1600, 3840, 400);
    ScreenPicture picture;
    const bool black = until(
        [&] {
            picture = ScreenPicture::of(display);
            return !picture.pixels.empty() && picture.lit(top) == 0 && picture.lit(bottom) == 0;
        },
        5s);
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_TRUE(black) << picture.lit(top) + picture.lit(bottom) << " pixels not black";
    EXPECT_EQ(window->vista().presentati(), 0u) << "no picture was presented";
    ASSERT_TRUE(window->attesa()->isVisible());
    EXPECT_EQ(window->attesa()->text().toStdString(), L10n::text("receiver.display.attesa"));
    EXPECT_GT(picture.lit(QRect(0, 1000, 3840, 160)), 0u) << "the waiting text is drawn in the middle";

    window->chiudiUscendoDalTuttoSchermo();
    ASSERT_TRUE(until([&] { return DisplayWindowCore::chiusureInCorso() == 0; }));
}

} // namespace
} // namespace orvanto
