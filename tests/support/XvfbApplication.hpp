#pragma once

// For tests only: the process's Qt application (QGuiApplication or
// QApplication) on an X server of its own, Xvfb with GLX on Mesa, through
// the xcb platform. Made at the first call; ended after the last test, while
// Qt's own globals still live, the application (and any window left) before
// its server. When the server cannot start, running() is false and
// failure() says why, for the test to skip with.
//
// Mesa's llvmpipe filters 8-bit textures in 8-bit fixed point on its fast
// path, off by up to a level where a GPU is not; its exact path is chosen,
// so that drawn pictures can be held to a reference within one level.

#include "platform/displays/TestXServer.hpp"
#include "platform/renderer/gl/GlDriver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace orvanto {

template <class Application>
class XvfbApplication final : public ::testing::Environment {
public:
    // `screen` as Xvfb takes it; the first call decides it. Environment that
    // the application reads at its start (QT_SCALE_FACTOR ...) is set before.
    static XvfbApplication& shared(const std::string& screen = "1920x1080x24") {
        // Google Test owns it and ends it after the last test.
        static XvfbApplication* made = static_cast<XvfbApplication*>(
            ::testing::AddGlobalTestEnvironment(new XvfbApplication(screen)));
        return *made;
    }

    bool running() const { return application_ != nullptr; }
    const std::string& failure() const { return failure_; }
    const TestXServer& server() const { return *server_; }

    void TearDown() override {
        // What the GL driver still holds stays reachable to the end.
        GlDriver::keepLoaded();
        application_.reset();
        server_.reset();
    }

private:
    explicit XvfbApplication(const std::string& screen)
        : server_(std::make_unique<TestXServer>(TestXServer::Kind::xvfb, screen)) {
        failure_ = server_->failure();
        if (!server_->running()) return;
        ::setenv("DISPLAY", server_->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("GALLIVM_PERF", "no_aos_sampling", 0);
        static int argc = 1;
        static char name[] = "orvanto-test";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<Application>(argc, argv);
    }

    std::unique_ptr<TestXServer> server_;
    std::string failure_;
    std::unique_ptr<Application> application_;
};

} // namespace orvanto
