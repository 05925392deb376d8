#include "platform/displays/TestXServer.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The side of a test that runs in a network namespace of its own: a server
// of its own, its name said, held until its standard input closes.
bool holdAServerWhenAsked() {
    if (!std::getenv("ORVANTO_X_ALTROVE")) return false;
    TestXServer there(TestXServer::Kind::xvfb, "640x480x24");
    std::cout << "display " << (there.running() ? there.name() : "none: " + there.failure()) << std::endl;
    char ignored = 0;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return true;
}

// Servers in two network namespaces: their abstract sockets never meet, and
// the socket files under /tmp that every namespace reaches must stay apart.
TEST(TestXServer, AServerInAnotherNetworkNamespaceTakesANumberOfItsOwn) {
    if (holdAServerWhenAsked()) return;
    if (runChild({"unshare", "-n", "true"}) != 0) GTEST_SKIP() << "unshare cannot create a network namespace here";
    TestXServer here(TestXServer::Kind::xvfb, "1280x800x24");
    ASSERT_TRUE(here.running()) << here.failure();

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildProcess elsewhere = spawnChild({"unshare", "-n", "--", ownExecutable(),
                                         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                                        {"ORVANTO_X_ALTROVE=1"}, true, true);
    ASSERT_GT(elsewhere.pid, 0);
    std::string said;
    const auto there = lineStartingWith(elsewhere.output, "display ", 30s, said);
    ASSERT_TRUE(there && there->starts_with(":")) << said;
    EXPECT_NE(*there, here.name());

    // From a third namespace, where only the socket file leads to it, the
    // first server is still the one that answers on its number.
    std::string current;
    EXPECT_EQ(runChild({"unshare", "-n", "--", "xrandr", "-display", here.name(), "--current"}, &current), 0)
        << current;
    EXPECT_NE(current.find("current 1280 x 800"), std::string::npos) << current;

    ::close(elsewhere.input);
    EXPECT_EQ(waitForChild(elsewhere.pid), 0);
    ::close(elsewhere.output);
}

} // namespace
} // namespace orvanto
