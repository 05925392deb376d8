// The shell as a user meets it: the real orvanto process on Xvfb with a
// window manager and a tray host, driven by pointer and keyboard from a
// second X client, and judged by what the screen shows.

#include "foundation/L10n.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "platform/http/TestHttpsServer.hpp"
#include "platform/notifications/Notifier.hpp"
#include "platform/notifications/TestNotifications.hpp"
#include "platform/session/TestBus.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestWindowManager.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Polls `condition` until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& condition, Clock::duration limit = 15s) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};

struct Window {
    xcb_window_t id = 0;
    Rect rect; // on the root window
    bool viewable = false;
    bool overrideRedirect = false;
    std::string name;
    std::string instance; // of WM_CLASS
};

// A picture of part of the screen, 0xRRGGBB per pixel.
struct Picture {
    Rect rect;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * rect.w + x)]; }
    static int grey(std::uint32_t p) { return (((p >> 16) & 0xff) * 11 + ((p >> 8) & 0xff) * 16 + (p & 0xff) * 5) / 32; }
};

// A second client of the test's X server: it reads windows and pixels,
// and moves and clicks the pointer with XTest.
class Desktop {
public:
    explicit Desktop(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Desktop() { xcb_disconnect(c_); }

    std::vector<Window> windows() {
        std::vector<Window> found;
        walk(root_, found);
        return found;
    }

    // The application's windows that are on screen now.
    std::vector<Window> shown(const std::function<bool(const Window&)>& wanted = {}) {
        std::vector<Window> result;
        for (const Window& w : windows())
            if (w.viewable && w.instance == "orvanto" && (!wanted || wanted(w))) result.push_back(w);
        return result;
    }

    std::optional<Window> waitForShown(const std::function<bool(const Window&)>& wanted, Clock::duration limit = 15s) {
        std::optional<Window> found;
        waitUntil([&] {
            auto all = shown(wanted);
            if (!all.empty()) found = all.front();
            return found.has_value();
        }, limit);
        return found;
    }

    Picture grab(Rect rect) {
        Picture picture{rect, {}};
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.x),
                              static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.w),
                              static_cast<std::uint16_t>(rect.h), ~0u),
            nullptr);
        if (!image) return picture;
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        picture.pixels.assign(data, data + rect.w * rect.h);
        for (auto& p : picture.pixels) p &= 0xffffff;
        std::free(image);
        return picture;
    }

    // The window that has the keyboard, or one of its ancestors.
    bool hasInputFocus(xcb_window_t window) {
        auto* focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        xcb_window_t at = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
        std::free(focus);
        for (int depth = 0; at != XCB_WINDOW_NONE && at != root_ && depth < 8; ++depth) {
            if (at == window) return true;
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, at), nullptr);
            at = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
            std::free(tree);
        }
        return false;
    }

    void click(int x, int y, std::uint8_t button = 1) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        sync();
        std::this_thread::sleep_for(50ms); // the pointer's arrival before the press, as a hand does
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
    }

    // Whether some client owns the selection `name` (a tray host owns
    // "_NET_SYSTEM_TRAY_S0").
    bool owned(const char* name) {
        auto* reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom(name)), nullptr);
        const bool owner = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owner;
    }

    // Whether the window manager offers to maximise `window`.
    bool maximisable(xcb_window_t window) {
        const xcb_atom_t maximise = atom("_NET_WM_ACTION_MAXIMIZE_HORZ");
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM, 0, 64), nullptr);
        bool found = false;
        if (reply) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(atoms, atoms + count, maximise) != atoms + count;
        }
        std::free(reply);
        return found;
    }

    // What the window's close button asks of a client.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.format = 32;
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }

    std::string property(xcb_window_t w, xcb_atom_t what) {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, what, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string text;
        if (reply) text.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }

    void walk(xcb_window_t parent, std::vector<Window>& found) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (xcb_window_t child : list) {
            Window w{child, {}, false, false, {}, {}};
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, child), nullptr);
            auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, child), nullptr);
            auto* place = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, child, root_, 0, 0), nullptr);
            if (attributes) {
                w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                w.overrideRedirect = attributes->override_redirect;
            }
            if (geometry && place) w.rect = {place->dst_x, place->dst_y, geometry->width, geometry->height};
            std::free(attributes);
            std::free(geometry);
            std::free(place);
            w.name = property(child, atom("_NET_WM_NAME"));
            if (w.name.empty()) w.name = property(child, XCB_ATOM_WM_NAME);
            const std::string wmClass = property(child, XCB_ATOM_WM_CLASS);
            w.instance = wmClass.substr(0, wmClass.find('\0'));
            found.push_back(w);
            walk(child, found);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// Bands of rows that hold dark ink, top to bottom: the text lines of a menu.
struct Line {
    int top = 0, bottom = 0, left = 0, right = 0; // ink extent, inclusive
};

std::vector<Line> textLines(const Picture& picture, int darkerThan = 110) {
    std::vector<Line> lines;
    // A grab the server refused (a window partly off the screen) holds no pixels.
    if (picture.pixels.size() != static_cast<std::size_t>(picture.rect.w) * static_cast<std::size_t>(picture.rect.h))
        return lines;
    std::optional<Line> open;
    for (int y = 0; y < picture.rect.h; ++y) {
        int left = picture.rect.w, right = -1;
        for (int x = 0; x < picture.rect.w; ++x)
            if (Picture::grey(picture.at(x, y)) < darkerThan) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right < 0) {
            if (open) lines.push_back(*open);
            open.reset();
            continue;
        }
        if (!open) open = Line{y, y, left, right};
        open->bottom = y;
        open->left = std::min(open->left, left);
        open->right = std::max(open->right, right);
    }
    if (open) lines.push_back(*open);
    // Thin marks (a separator's shadow) are no text.
    std::erase_if(lines, [](const Line& l) { return l.bottom - l.top < 4; });
    return lines;
}

// Runs of columns with dark ink in rows [top, bottom] of `picture`, left to
// right, as {first, last} columns; runs closer than `gap` join.
std::vector<std::pair<int, int>> inkRuns(const Picture& picture, int top, int bottom, int gap = 4) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < picture.rect.w; ++x) {
        bool ink = false;
        for (int y = std::max(0, top); y <= std::min(bottom, picture.rect.h - 1) && !ink; ++y)
            ink = Picture::grey(picture.at(x, y)) < 110;
        if (!ink) continue;
        if (!runs.empty() && x - runs.back().second <= gap) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::string file = std::string(folders.substr(0, end)) + "/" + tool;
        if (::access(file.c_str(), X_OK) == 0) return true;
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return false;
}

class Copy {
public:
    Copy(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
         const std::filesystem::path& log) {
        std::vector<std::string> words{ORVANTO_EXECUTABLE};
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid_ = spawnLogged(words, environment, log);
    }
    ~Copy() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    // The exit status; -1 for a death by signal; none while it runs.
    std::optional<int> exitWithin(Clock::duration limit) {
        waitUntil([&] { return !running(); }, limit);
        if (!status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    void signal(int number) const { ::kill(pid_, number); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb with openbox and trayer, and folders of a fresh user.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts this test looks for, in the language the application is given.
        ::setenv("LANG", "en_GB.UTF-8", 1);
        if (!x_.running()) GTEST_SKIP() << "no test X server: " << x_.failure();
        for (const char* tool : {"openbox", "trayer", "xset"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps)";
        for (const char* folder : {"home", "config", "data", "state", "cache", "run"})
            std::filesystem::create_directories(folder_.path() / folder);
        ::chmod((folder_.path() / "run").c_str(), 0700);
        // The user has seen the first launch's guide: its windows are the
        // start window and what the tests open.
        writeSettings("");
        helpers_.push_back(spawnChild({"openbox", "--sm-disable"}, {"DISPLAY=" + x_.name()}));
        desktop_ = std::make_unique<Desktop>(x_.name());
    }
    void TearDown() override {
        app_.reset();
        for (auto& helper : helpers_) {
            ::kill(helper.pid, SIGTERM);
            waitForChild(helper.pid);
        }
    }

    // The application's settings, the guide seen, with `more` entries.
    void writeSettings(const std::string& more) const {
        std::filesystem::create_directories(folder_.path() / "config" / "orvanto");
        std::ofstream(folder_.path() / "config" / "orvanto" / "com%2Enorvel%2Eorvanto.json")
            << R"({"guida.4_0.mostrata": true)" << more << "}\n";
    }

    // A tray host along the bottom edge, in `tint` (0xRRGGBB).
    void startTray(std::uint32_t tint) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%06x", tint);
        helpers_.push_back(spawnChild({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                       "--width", "80", "--height", "28", "--transparent", "true", "--alpha",
                                       "0", "--tint", colour, "--SetDockType", "true"},
                                      {"DISPLAY=" + x_.name()}));
        // As in a session, the panel is there before the application.
        ASSERT_TRUE(waitUntil([&] { return desktop_->owned("_NET_SYSTEM_TRAY_S0"); })) << "trayer did not start";
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            auto name = entry.substr(0, entry.find('='));
            if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name == "LANG" || name == "LANGUAGE" || name == "LC_ALL" || name == "DESKTOP_STARTUP_ID" ||
                name == "SSL_CERT_FILE" || name.substr(0, 4) == "XDG_" || name.substr(0, 8) == "ORVANTO_")
                continue;
            env.emplace_back(entry);
        }
        const auto& base = folder_.path();
        for (auto [variable, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                        {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
                                        {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}})
            env.push_back(std::string(variable) + "=" + (base / folder).string());
        env.push_back("DISPLAY=" + x_.name());
        env.push_back("LANG=en_GB.UTF-8");
        env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        return env;
    }

    void launch(std::vector<std::string> arguments = {}) {
        app_ = std::make_unique<Copy>(arguments, environment(), log_);
        ASSERT_TRUE(logShows("=== Orvanto ")) << log();
    }

    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool logShows(const std::string& text, Clock::duration limit = 15s) const {
        return waitUntil([&] { return log().find(text) != std::string::npos; }, limit);
    }
    std::size_t logCount(const std::string& text) const {
        const std::string all = log();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }

    // The start window, once it is on screen and drawn: from its menu bar
    // and title down to its footer. Its place is read again on every look:
    // the window manager may still move it after it first shows.
    std::optional<Window> startWindow() {
        auto window = desktop_->waitForShown([](const Window& w) {
            return !w.overrideRedirect && w.name == "Orvanto" && w.rect.w == 640;
        });
        if (window && !waitUntil([&] {
                const auto now = desktop_->shown([&](const Window& w) { return w.id == window->id; });
                if (now.empty()) return false;
                window = now.front();
                auto lines = textLines(desktop_->grab(window->rect));
                return lines.size() >= 3 && lines.front().top < 30 && lines.back().bottom > window->rect.h - 60;
            }))
            return std::nullopt;
        return window;
    }
    // A menu that opened, other than those in `before`, once it shows two
    // lines or more: the tray icon's tooltip, one line, may show before a
    // slow menu does.
    std::optional<Window> newMenu(const std::set<xcb_window_t>& before = {}, Clock::duration limit = 15s) {
        return desktop_->waitForShown([&](const Window& w) {
            return w.overrideRedirect && w.rect.w > 60 && w.rect.h > 30 && !before.contains(w.id) &&
                   textLines(desktop_->grab(w.rect)).size() >= 2;
        }, limit);
    }
    // Clicks the middle of the `index`-th text line of `menu`.
    void chooseLine(const Window& menu, int index) {
        auto lines = textLines(desktop_->grab(menu.rect));
        ASSERT_LT(index < 0 ? -index - 1 : index, static_cast<int>(lines.size()));
        const Line& line = lines[static_cast<std::size_t>(index < 0 ? static_cast<int>(lines.size()) + index : index)];
        desktop_->click(menu.rect.x + (line.left + line.right) / 2, menu.rect.y + (line.top + line.bottom) / 2);
    }

    TestXServer x_{TestXServer::Kind::xvfb, "1280x1024x24"};
    TemporaryFolder folder_;
    std::filesystem::path log_ = folder_.path() / "orvanto.log";
    std::vector<ChildProcess> helpers_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Copy> app_;
    std::vector<std::string> extraEnvironment_;
};

// The application's tray icon on the panel: the small window of ours.
std::optional<Window> trayIcon(Desktop& desktop) {
    return desktop.waitForShown([](const Window& w) { return w.rect.w <= 64 && w.rect.h <= 64 && w.rect.y > 700; });
}

// Pixels of the icon that stand out from the panel around it.
int standingOut(Desktop& desktop, const Window& icon, std::uint32_t panel) {
    Picture picture = desktop.grab(icon.rect);
    int count = 0;
    for (auto p : picture.pixels) count += std::abs(Picture::grey(p) - Picture::grey(panel)) > 96;
    return count;
}

class TrayPanel : public Shell, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(TrayPanel, TheIconShowsAndItsMenuAndTheLanguageMenuShowEveryEntryWhole) {
    startTray(GetParam());
    launch();
    auto icon = trayIcon(*desktop_);
    ASSERT_TRUE(icon) << "no tray icon\n" << log();
    ASSERT_TRUE(waitUntil([&] { return standingOut(*desktop_, *icon, GetParam()) > 40; }))
        << "the icon does not stand out from the panel";

    // The entries as the application's font measures them: the same font
    // and resolution in this client of the same server. It ends with the
    // test, while its server is still there: a connection that outlives it
    // is never closed by Qt, and leaks.
    int argc = 3;
    std::string display = x_.name();
    char program[] = "shell-test", platform[] = "-display";
    char* argv[] = {program, platform, display.data(), nullptr};
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication measure(argc, argv);
    const QFontMetrics metrics(QGuiApplication::font());

    // `plain`: a line with nothing before its title (no check mark).
    auto checkEntries = [&](const Window& menu, const std::vector<std::string>& entries, std::size_t plain) {
        auto lines = textLines(desktop_->grab(menu.rect));
        ASSERT_GE(lines.size(), entries.size()) << "menu " << menu.rect.w << "x" << menu.rect.h;
        auto ink = [&](const std::string& text) { return metrics.tightBoundingRect(QString::fromStdString(text)); };
        // Every title starts at one column.
        const int origin = lines[plain].left - ink(entries[plain]).left();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_NEAR(lines[i].right, origin + ink(entries[i]).right(), 2)
                << "\"" << entries[i] << "\" drawn elided or at another size";
        }
    };

    desktop_->click(icon->rect.x + icon->rect.w / 2, icon->rect.y + icon->rect.h / 2);
    auto trayMenu = newMenu();
    ASSERT_TRUE(trayMenu) << "a click on the icon opened no menu\n" << log();
    // Every entry is dark, enabled: the guide, the feedback, the settings,
    // the start at login (with its check mark's column).
    checkEntries(*trayMenu,
                 {L10n::text("mainmenu.tutorial"), L10n::text("menubar.feedback"), L10n::text("menubar.open_settings"),
                  L10n::text("avvio.login.voce")},
                 0);
    desktop_->click(5, 5); // elsewhere: the menu closes
    ASSERT_TRUE(waitUntil([&] { return desktop_->shown([](const Window& w) { return w.overrideRedirect && w.rect.w > 60; }).empty(); }));

    // The language menu of the start window, opened from the keyboard: the
    // help button has the focus, the language button comes next.
    // The language button sits in the title's line, left of the help button.
    auto window = startWindow();
    ASSERT_TRUE(window) << log();
    auto lines = textLines(desktop_->grab(window->rect));
    ASSERT_GE(lines.size(), 2u); // the menu bar, then the title
    desktop_->click(window->rect.right() - 100, window->rect.y + (lines[1].top + lines[1].bottom) / 2);
    auto languages = newMenu();
    ASSERT_TRUE(languages) << log();
    checkEntries(*languages, {L10n::format("language.menu.system", {"English (UK)"}), "English (UK)", "Italiano"}, 1);
}

INSTANTIATE_TEST_SUITE_P(DarkAndLight, TrayPanel, ::testing::Values(0x202326u, 0xf0f0f0u));

// The diagnostic log switched on from the tray menu, then SIGTERM: the way
// out stops the capture, so the newest log ends with its closing line.
TEST_F(Shell, ADiagnosticLogSwitchedOnFromTheMenuEndsWholeOnSigterm) {
    startTray(0x202326);
    launch();
    auto icon = trayIcon(*desktop_);
    ASSERT_TRUE(icon) << "no tray icon\n" << log();
    desktop_->click(icon->rect.x + icon->rect.w / 2, icon->rect.y + icon->rect.h / 2);
    auto menu = newMenu();
    ASSERT_TRUE(menu) << "a click on the icon opened no menu\n" << log();
    // The lines: the guide, the feedback, the settings, the start at login,
    // the capture switch.
    chooseLine(*menu, 4);
    ASSERT_TRUE(logShows("[DiagnosticsLogger] Cattura attiva → ")) << log();

    app_->signal(SIGTERM);
    EXPECT_EQ(app_->exitWithin(15s), std::optional<int>(0)) << log();
    EXPECT_TRUE(logShows("[DiagnosticsLogger] Cattura disattivata → ")) << log();
    const auto logs = folder_.path() / "state" / "Orvanto" / "logs";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(std::regex_search(text, std::regex("\n=== Sessione terminata ===\nDurata: [0-9]+s\n$")))
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_NE(text.find("SIGTERM ricevuto"), std::string::npos) << "the way out's own lines are in the log";
}

TEST_F(Shell, AboutAndTheReleaseNotesOpenFromTheMenuBarAndQuitEndsWithZero) {
    startTray(0x202326);
    launch();
    auto window = startWindow();
    ASSERT_TRUE(window) << log();
    auto openFromBar = [&](int line) {
        std::set<xcb_window_t> before;
        for (const auto& w : desktop_->shown()) before.insert(w.id);
        // The application menu in the bar; clicked again should the first
        // click come before the bar takes clicks.
        std::optional<Window> menu;
        waitUntil([&] {
            desktop_->click(window->rect.x + 20, window->rect.y + 10);
            menu = newMenu(before, 2s);
            return menu.has_value();
        });
        ASSERT_TRUE(menu) << "the menu bar opened no menu\n" << log();
        chooseLine(*menu, line);
    };
    openFromBar(0);
    auto about = desktop_->waitForShown([](const Window& w) { return !w.overrideRedirect && w.name == "Orvanto" && w.rect.w != 640; });
    ASSERT_TRUE(about) << "About did not open";
    // Windows of a fixed size offer no maximise.
    EXPECT_FALSE(desktop_->maximisable(window->id));
    EXPECT_FALSE(desktop_->maximisable(about->id));
    openFromBar(1);
    const std::string notesTitle = L10n::text("versionnotes.window.title");
    EXPECT_TRUE(desktop_->waitForShown([&](const Window& w) { return w.name == notesTitle; })) << "no release notes";

    openFromBar(-1); // Quit, the last entry
    EXPECT_EQ(app_->exitWithin(15s), std::optional<int>(0)) << log();
    EXPECT_NE(log().find("Terminating app…"), std::string::npos) << log();
}

TEST_F(Shell, AClosedStartWindowComesBackOnASecondLaunch) {
    startTray(0x202326);
    launch();
    auto window = startWindow();
    ASSERT_TRUE(window) << log();
    desktop_->askToClose(window->id);
    ASSERT_TRUE(waitUntil([&] { return desktop_->shown([&](const Window& w) { return w.id == window->id; }).empty(); }))
        << "the start window did not close";

    Copy second({}, environment(), folder_.path() / "second.log");
    EXPECT_EQ(second.exitWithin(15s), std::optional<int>(0));
    EXPECT_TRUE(startWindow()) << "the second launch brought nothing back\n" << log();
    EXPECT_TRUE(app_->running());
}

// Shared settings that cannot be read: the notice that says so opens with
// the start window and stands above it, where the user sees it.
TEST_F(Shell, TheUnreadableSettingsNoticeStandsAboveTheStartWindow) {
    startTray(0x202326);
    const auto settings = folder_.path() / "config" / "orvanto";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "local%2Eorvanto%2Eshared.json") << "{\"lockdown.attivo\": fa";
    launch();
    auto start = startWindow();
    ASSERT_TRUE(start) << log();
    const std::string title = L10n::text("lockdown.illeggibili.titolo");
    auto notice = desktop_->waitForShown([&](const Window& w) { return w.name.rfind(title, 0) == 0; });
    ASSERT_TRUE(notice) << "no notice\n" << log();
    EXPECT_TRUE(waitUntil([&] { return TestWindowManager::stackedAbove(x_.name(), notice->id, start->id); }))
        << "the notice is under the start window";
}

TEST_F(Shell, TheSendersTrayIconOpensItsMenuOnALeftClick) {
    startTray(0x202326);
    extraEnvironment_.push_back("ORVANTO_ROLE=sender");
    launch();
    ASSERT_TRUE(logShows("modalità Sender")) << log();
    auto icon = trayIcon(*desktop_);
    ASSERT_TRUE(icon) << "no tray icon\n" << log();
    // The start window's menu, had it opened, would read otherwise: the
    // sender's begins with its status line, then its disconnect command.
    desktop_->click(icon->rect.x + icon->rect.w / 2, icon->rect.y + icon->rect.h / 2);
    auto menu = newMenu();
    ASSERT_TRUE(menu) << "a left click on the sender's icon opened no menu\n" << log();
    EXPECT_GE(textLines(desktop_->grab(menu->rect)).size(), 4u) << "status, disconnect and the shared entries";
}

TEST_F(Shell, WithoutATrayClosingTheStartWindowQuitsAndSaysSoOnTheDesktop) {
    // The session's bus with a notification server, and neither zenity nor
    // notify-send to be found.
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    TestNotifications server;
    ASSERT_TRUE(server.attivo());
    TemporaryFolder tools;
    std::vector<std::string> env = environment();
    for (auto& entry : env)
        if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + tools.path().string();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    app_ = std::make_unique<Copy>(std::vector<std::string>{}, env, log_);
    ASSERT_TRUE(logShows("=== Orvanto ")) << log();
    auto window = startWindow();
    ASSERT_TRUE(window) << log();

    desktop_->askToClose(window->id);
    EXPECT_EQ(app_->exitWithin(15s), std::optional<int>(0)) << "closing the last window left the process running\n"
                                                           << log();
    EXPECT_EQ(logCount("🪟 Nessuna area per l'icona e nessuna finestra aperta → Orvanto esce"), 1u) << log();
    const auto chiamate = server.chiamate();
    ASSERT_EQ(chiamate.size(), 1u) << log();
    EXPECT_EQ(chiamate[0].app, "Orvanto");
    EXPECT_EQ(chiamate[0].titolo, L10n::text("statusbar.no_tray.title"));
    EXPECT_EQ(chiamate[0].corpo, markupSicuro(L10n::text("statusbar.no_tray.body")));
}

TEST_F(Shell, WithoutATrayOrANotificationServerTheNoticeIsAWindowOfOursThatStays) {
    extraEnvironment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_.path() / "no-bus").string());
    launch();
    auto window = startWindow();
    ASSERT_TRUE(window) << log();

    desktop_->askToClose(window->id);
    EXPECT_EQ(app_->exitWithin(15s), std::optional<int>(0)) << log();
    EXPECT_EQ(logCount("Nessun server di notifiche"), 1u) << log();
    const std::string titolo = L10n::text("statusbar.no_tray.title");
    auto avviso = desktop_->waitForShown([&](const Window& w) { return w.name.rfind(titolo, 0) == 0; });
    ASSERT_TRUE(avviso) << "no notice window after the application quit\n" << log();
    EXPECT_FALSE(textLines(desktop_->grab(avviso->rect)).empty()) << "the notice window shows no text";
    desktop_->askToClose(avviso->id);
    EXPECT_TRUE(waitUntil([&] { return desktop_->shown([&](const Window& w) { return w.id == avviso->id; }).empty(); }))
        << "the notice window does not close";
}

// Super+Shift+E with no role running opens the screen picker, centred and
// 38 % down, holding the keyboard: Escape, typed straight away, closes it.
TEST_F(Shell, TheScreenShortcutOpensThePickerWithTheKeyboardAndEscapeClosesIt) {
    startTray(0x202326);
    launch();
    ASSERT_TRUE(startWindow()) << log();
    TestKeyboard keyboard(x_.name());
    const auto super = keyboard.modifier(TestKeyboard::superL);
    const auto shift = keyboard.modifier(TestKeyboard::shiftL);
    ASSERT_NE(super.second, 0);
    ASSERT_NE(shift.second, 0);
    EXPECT_FALSE(keyboard.hold(keyboard.keyOf('e'), static_cast<std::uint16_t>(super.first | XCB_MOD_MASK_SHIFT)))
        << "Super+Shift+E is left free\n" << log();
    keyboard.chord({super.second, shift.second, keyboard.keyOf('e')});

    // A title that does not end with the application's name gets it after it.
    const std::string title = L10n::text("sc.rapida.titolo") + " — Orvanto";
    auto picker = desktop_->waitForShown([&](const Window& w) { return w.name == title; });
    ASSERT_TRUE(picker) << "no picker\n" << log();
    EXPECT_EQ(logCount("⌨️ Hotkey ⌘+⇧+E premuta → 4.0: scelta del dispositivo"), 1u) << log();
    EXPECT_EQ(picker->rect.w, 400);
    EXPECT_NEAR(picker->rect.x + picker->rect.w / 2, 640, 2);
    EXPECT_NEAR(picker->rect.y + picker->rect.h / 2, 1024 * 38 / 100, 30) << "the panel bar takes a little";
    ASSERT_TRUE(waitUntil([&] { return desktop_->hasInputFocus(picker->id); })) << "the picker has no keyboard";

    keyboard.chord({keyboard.keyOf(0xff1b)});
    EXPECT_TRUE(waitUntil([&] { return desktop_->shown([&](const Window& w) { return w.name == title; }).empty(); }))
        << "Escape left the picker open\n" << log();
    EXPECT_TRUE(app_->running());
}

// The file picker's global shortcut is the application's once it runs:
// another application cannot take it. A held shortcut firing once is the
// hotkeys layer's own test.
TEST_F(Shell, TheFilePickersShortcutIsTheApplicationsAndNoOtherCanTakeIt) {
    startTray(0x202326);
    launch();
    // The start window comes after the launch has bound its shortcuts.
    ASSERT_TRUE(startWindow()) << log();
    TestKeyboard keyboard(x_.name());
    const std::uint16_t super = keyboard.modifier(TestKeyboard::superL).first;
    ASSERT_NE(super, 0);
    const auto superShift = static_cast<std::uint16_t>(super | XCB_MOD_MASK_SHIFT);
    EXPECT_FALSE(keyboard.hold(keyboard.keyOf('x'), superShift)) << "Super+Shift+X is free\n" << log();
    EXPECT_TRUE(app_->running());
}

TEST_F(Shell, QuittingWithAnUpdateDialogOpenEndsWithZero) {
    TemporaryFolder certificates;
    auto pki = test::TestPki::make(certificates.path(), "updates");
    test::TestHttpsServer server(pki);
    server.serve("/feed.json", R"({"version":"9.9","page":"https://orvanto.example/download"})");
    writeSettings(R"(, "aggiornamenti.feed": ")" + server.url("/feed.json") + "\"");
    extraEnvironment_.push_back("SSL_CERT_FILE=" + pki.caCertificate.string());
    startTray(0x202326);
    launch();
    auto window = startWindow();
    ASSERT_TRUE(window) << log();

    // The update group ends the footer's line, at the right: its first mark
    // is the check button, and once a check found an update, the download
    // button follows it.
    auto updateButtons = [&] {
        Picture picture = desktop_->grab(window->rect);
        auto lines = textLines(picture);
        std::vector<std::pair<int, int>> buttons;
        if (lines.empty()) return buttons;
        for (auto run : inkRuns(picture, lines.back().top, lines.back().bottom))
            if (run.first > window->rect.w / 2) buttons.push_back(run);
        return buttons;
    };
    auto press = [&](std::pair<int, int> run) {
        Picture picture = desktop_->grab(window->rect);
        const Line footer = textLines(picture).back();
        desktop_->click(window->rect.x + (run.first + run.second) / 2, window->rect.y + (footer.top + footer.bottom) / 2);
    };
    // The footer is pressed only once it has settled (the same in two looks): on a loaded machine the
    // window may still be laying out its rows, and a click would land where a button no longer is.
    std::vector<std::pair<int, int>> seen;
    auto settledUntil = [&](const std::function<bool()>& wanted) {
        return waitUntil([&] {
            auto now = updateButtons();
            const bool settled = now == seen;
            seen = std::move(now);
            return settled && wanted();
        });
    };
    ASSERT_TRUE(settledUntil([&] { return seen.size() >= 2; })) << log();
    const auto before = seen;
    press(before[0]);
    ASSERT_TRUE(waitUntil([&] { return server.connections() >= 1; })) << log();
    // Found: the check mark of "up to date" gave way to the download button.
    ASSERT_TRUE(settledUntil([&] {
        return seen.size() >= 2 && seen[1].second - seen[1].first > 6 && seen[1].first - before[0].second < 16;
    })) << log();
    press(seen[1]);
    // A title that does not end with the application's name gets it after it.
    const std::string title = L10n::text("update.dialog.available.title") + " — Orvanto";
    ASSERT_TRUE(desktop_->waitForShown([&](const Window& w) { return w.name == title; })) << "no update dialog\n" << log();

    app_->signal(SIGTERM);
    EXPECT_EQ(app_->exitWithin(15s), std::optional<int>(0)) << log();
}

} // namespace
