#include "platform/input/ActiveWindow.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/TestInputClient.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <poll.h>
#include <mutex>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Plays the window manager and the applications: makes windows with a pid
// and a class, and writes which one is in front.
class Desktop {
public:
    explicit Desktop(const std::string& display) : client_(display) {}

    bool connected() const { return client_.connected(); }

    xcb_window_t window(std::uint32_t pid, std::string_view wmClass) {
        auto* c = client_.connection();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client_.root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        if (!wmClass.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
        client_.sync();
        return window;
    }

    void front(xcb_window_t window) {
        xcb_change_property(client_.connection(), XCB_PROP_MODE_REPLACE, client_.root(), atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window);
        client_.sync();
    }

    void destroy(xcb_window_t window) {
        xcb_destroy_window(client_.connection(), window);
        client_.sync();
    }

    // Takes the requests a window manager gets.
    void manage() {
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
        xcb_change_window_attributes(client_.connection(), client_.root(), XCB_CW_EVENT_MASK, mask);
        client_.sync();
    }

    // The next client message to the root, within the limit.
    std::optional<xcb_client_message_event_t> nextRequest(std::chrono::milliseconds limit = 5s) {
        auto* c = client_.connection();
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                std::optional<xcb_client_message_event_t> message;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                    message = *reinterpret_cast<xcb_client_message_event_t*>(event);
                std::free(event);
                if (message)
                    return message;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd watched{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(left.count()));
        }
    }

    xcb_atom_t atom(const char* name) {
        auto* c = client_.connection();
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

private:
    TestInputClient client_;
};

class ActiveWindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.failure();
        ASSERT_TRUE(desktop.connected());
    }

    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
    Desktop desktop{server.name()};
    std::shared_ptr<ActiveWindow> active = ActiveWindow::x11(server.name());
};

TEST_F(ActiveWindowOnXvfb, TheWindowInFrontWithItsProcessAndClass) {
    EXPECT_EQ(active->current(), std::nullopt) << "no window manager has said";
    const auto editor = desktop.window(4242, std::string_view("gedit\0Gedit\0", 12));
    const auto bare = desktop.window(0, {});
    desktop.front(editor);
    EXPECT_EQ(active->current(), (FrontWindow{editor, 4242, "gedit", "Gedit"}));
    desktop.front(bare);
    EXPECT_EQ(active->current(), (FrontWindow{bare, 0, "", ""}));
    desktop.front(XCB_NONE);
    EXPECT_EQ(active->current(), std::nullopt);
}

TEST_F(ActiveWindowOnXvfb, ChangesArePostedToTheObserversQueue) {
    DispatchQueue queue("test.front");
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::optional<FrontWindow>> seen;
    bool onQueue = true;
    auto observation = active->observe(queue, [&](const std::optional<FrontWindow>& front) {
        std::lock_guard lock(mutex);
        onQueue = onQueue && queue.isCurrent();
        seen.push_back(front);
        told.notify_all();
    });
    ASSERT_TRUE(observation);
    const auto first = desktop.window(11, std::string_view("a\0A\0", 4));
    const auto second = desktop.window(22, std::string_view("b\0B\0", 4));
    auto lastIs = [&](xcb_window_t window) {
        std::unique_lock lock(mutex);
        return told.wait_for(lock, 5s, [&] { return !seen.empty() && seen.back() && seen.back()->window == window; });
    };
    desktop.front(first);
    ASSERT_TRUE(lastIs(first));
    desktop.front(first); // written again: no change
    desktop.front(second);
    ASSERT_TRUE(lastIs(second));
    std::unique_lock lock(mutex);
    EXPECT_EQ(seen.size(), 2u) << "the same window twice";
    EXPECT_TRUE(onQueue);
    lock.unlock();

    observation.reset();
    std::promise<void> later;
    auto marker = active->observe(queue, [&](const std::optional<FrontWindow>&) { later.set_value(); });
    desktop.front(first);
    ASSERT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
    queue.sync([] {});
    lock.lock();
    EXPECT_EQ(seen.size(), 2u) << "an ended observation was told";
}

TEST_F(ActiveWindowOnXvfb, ActivatingAsksTheWindowManagerAsAPagerDoes) {
    desktop.manage();
    const auto window = desktop.window(33, {});
    ASSERT_TRUE(active->activate(window));
    const auto request = desktop.nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->window, window);
    EXPECT_EQ(request->type, desktop.atom("_NET_ACTIVE_WINDOW"));
    EXPECT_EQ(request->data.data32[0], 2u);

    desktop.destroy(window);
    EXPECT_FALSE(active->activate(window)) << "the window is gone";
}

TEST(ActiveWindowWithoutServer, KnowsNoWindow) {
    auto active = ActiveWindow::x11("/nonexistent/socket:0");
    EXPECT_EQ(active->current(), std::nullopt);
    EXPECT_FALSE(active->activate(1));
    DispatchQueue queue("test.front");
    EXPECT_FALSE(active->observe(queue, [](const std::optional<FrontWindow>&) {}));
}

} // namespace
} // namespace orvanto
