#include "platform/input/InputSupport.hpp"

#include "platform/displays/TestXServer.hpp"
#include "platform/input/EventPoster.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanto {
namespace {

using Missing = InputSupport::Missing;

// The session's kind for one test, put back afterwards.
class SessionKind {
public:
    explicit SessionKind(const char* type) {
        save("XDG_SESSION_TYPE", type);
        save("WAYLAND_DISPLAY", nullptr);
    }
    ~SessionKind() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    void save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(InputSupport, TellsWhatTheServerLacks) {
    SessionKind x11("x11");
    struct Case {
        std::vector<std::string> arguments;
        Missing missing;
    };
    const Case cases[] = {
        {{}, Missing::nothing},
        {{"-extension", "XTEST"}, Missing::xtest},
        {{"-extension", "XFIXES"}, Missing::xfixes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "every extension" : "without " + c.arguments[1]);
        TestXServer server(TestXServer::Kind::xvfb, "640x480x24", c.arguments);
        if (!server.running())
            GTEST_SKIP() << server.failure();
        EXPECT_EQ(InputSupport::check(server.name()), c.missing);
        EXPECT_EQ(EventPoster::x11(server.name())->available(), c.missing == Missing::nothing);
    }
    EXPECT_EQ(InputSupport::check("/nonexistent/socket:0"), Missing::server);
    EXPECT_FALSE(EventPoster::x11("/nonexistent/socket:0")->available());
}

TEST(InputSupport, AWaylandSessionKeepsOtherProgramsInputAway) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running())
        GTEST_SKIP() << server.failure();
    SessionKind wayland("wayland");
    EXPECT_EQ(InputSupport::check(server.name()), Missing::wayland);
}

} // namespace
} // namespace orvanto
