#pragma once

// For tests only: a desktop of two monitors, the dummy driver's DUMMY0
// (1024 × 768) and, right of it, DUMMY1 (640 × 480), managed by openbox,
// with the test process's QApplication (xcb, Fusion) on it. failure() is
// empty when it stands. A test file makes one as its global environment
// (::testing::AddGlobalTestEnvironment), which also gives the file an
// executable of its own: the desktop takes the process's application.

#include "platform/displays/TestXServer.hpp"
#include "support/TestWindowManager.hpp"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace orvanto {

class DesktopDueMonitor final : public ::testing::Environment {
  public:
    DesktopDueMonitor() {
        if (!server_.running()) {
            failure_ = "no dummy X server: " + server_.failure();
            return;
        }
        if (server_.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}) != 0 || !accendiDummy1()) {
            failure_ = "DUMMY1 cannot be turned on";
            return;
        }
        manager_ = std::make_unique<TestWindowManager>(server_.name());
        if (!manager_->running()) {
            failure_ = "no window manager: " + manager_->failure();
            return;
        }
        ::setenv("DISPLAY", server_.name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char nome[] = "orvanto-test";
        static char* argv[] = {nome, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }

    const std::string& failure() const { return failure_; }
    const TestXServer& server() const { return server_; }

    // DUMMY1 turned on again, right of DUMMY0, after a test turned it off.
    bool accendiDummy1() const { return server_.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"); }

    void TearDown() override {
        manager_.reset();
        application_.reset();
    }

  private:
    TestXServer server_{TestXServer::Kind::dummy};
    std::unique_ptr<TestWindowManager> manager_;
    std::unique_ptr<QApplication> application_;
    std::string failure_;
};

} // namespace orvanto
