#include "foundation/PermessoRegistrazione.hpp"

#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace orvanto {
namespace {

class PermessoRegistrazioneTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("DISPLAY"); }
};

TEST_F(PermessoRegistrazioneTest, WithoutDisplayThereIsNothingToRecord) {
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(PermessoRegistrazione::verifica());
    EXPECT_FALSE(PermessoRegistrazione::richiedi());
}

TEST_F(PermessoRegistrazioneTest, ADisplayWithNoServerIsNotGranted) {
    auto displays = Displays::x11(":9731");
    EXPECT_FALSE(PermessoRegistrazione::verifica(*displays));
    EXPECT_FALSE(PermessoRegistrazione::richiedi(*displays));
}

TEST_F(PermessoRegistrazioneTest, TheServerOfDisplayIsAskedOnTheSharedConnection) {
    TestXServer server(TestXServer::Kind::xvfb, "320x240x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    ::setenv("DISPLAY", server.name().c_str(), 1);
    EXPECT_TRUE(PermessoRegistrazione::verifica());
    EXPECT_TRUE(PermessoRegistrazione::richiedi());
}

TEST_F(PermessoRegistrazioneTest, AServerThatGoesAwayIsNoLongerGranted) {
    std::optional<TestXServer> server(std::in_place, TestXServer::Kind::xvfb, "320x240x24");
    if (!server->running()) GTEST_SKIP() << server->failure();
    auto displays = Displays::x11(server->name());
    EXPECT_TRUE(PermessoRegistrazione::verifica(*displays));
    EXPECT_TRUE(PermessoRegistrazione::verifica(*displays)) << "asked again on the same connection";
    server.reset();
    EXPECT_FALSE(PermessoRegistrazione::verifica(*displays));
    EXPECT_FALSE(PermessoRegistrazione::richiedi(*displays));
}

} // namespace
} // namespace orvanto
