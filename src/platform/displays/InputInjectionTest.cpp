#include "platform/displays/InputInjection.hpp"

#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(InputInjection, AServerWithXTestOffersItAndOneWithoutDoesNot) {
    TestXServer con(TestXServer::Kind::xvfb, "640x480x24");
    if (!con.running()) GTEST_SKIP() << con.failure();
    EXPECT_TRUE(InputInjection::available(con.name()));

    TestXServer senza(TestXServer::Kind::xvfb, "640x480x24", {"-extension", "XTEST"});
    if (!senza.running()) GTEST_SKIP() << senza.failure();
    EXPECT_FALSE(InputInjection::available(senza.name()));
}

TEST(InputInjection, AServerThatCannotBeReachedOffersNothing) {
    EXPECT_FALSE(InputInjection::available(":65000"));
}

} // namespace
} // namespace orvanto
