// The virtual display on a real X server: Xorg with the dummy driver, whose
// spare outputs become the extra screen.

#include "virtualdisplay/VirtualDisplay.hpp"

#include "../../tests/support/CapturedLog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/session/FakeLoginSession.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

VirtualDisplayConfig configurazione(std::int64_t w, std::int64_t h, bool hiDPI) {
    VirtualDisplayConfig c;
    c.preset = VirtualDisplayConfig::Preset::custom;
    c.mode = {w, h, 60};
    c.hiDPI = hiDPI;
    return c;
}

class VirtualDisplayRandRTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
        server = std::make_unique<TestXServer>(TestXServer::Kind::dummy);
        if (!server->running()) GTEST_SKIP() << "Xorg with the dummy driver cannot start: " << server->failure();
        displays = Displays::x11(server->name());
        session = std::make_shared<FakeLoginSession>();
        host = VirtualDisplayHost::randr(server->name(), session);
        vd = VirtualDisplay::make(host, Clock::steady(), &principale);
        vd->setOnDisplayLost([this] { ++perdite; });
    }
    void TearDown() override {
        vd.reset();
        host.reset();
        ::unsetenv("ORVANTO_ATTESA_MODI");
    }

    std::size_t conta(const std::string& pezzo) const {
        std::size_t n = 0;
        for (const auto& r : log.lines())
            if (r.find(pezzo) != std::string::npos) ++n;
        return n;
    }
    // Our modes the server still knows.
    std::size_t modiNostri() {
        return 0;
    }

    CapturedLog log;
    MainQueue principale;
    std::unique_ptr<TestXServer> server;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<FakeLoginSession> session;
    std::shared_ptr<VirtualDisplayHost> host;
    std::shared_ptr<VirtualDisplay> vd;
    int perdite = 0;
};

TEST_F(VirtualDisplayRandRTest, CreatesASecondMonitorRightOfTheFirst) {
    auto prima = displays->list();
    ASSERT_EQ(prima.size(), 1u);
    auto id = vd->create(configurazione(5120, 2880, true), "Scrivania");
    auto dopo = displays->list();
    ASSERT_EQ(dopo.size(), 2u);
    EXPECT_EQ(dopo[1].id, id);
    EXPECT_EQ(dopo[1].x, prima[0].width);
    EXPECT_EQ(dopo[1].width, 5120);
    EXPECT_EQ(dopo[1].height, 2880);
    for (const auto& r : log.lines()) std::printf("%s\n", r.c_str());

    EXPECT_TRUE(vd->applyDensityMode(false, 1.5));
    EXPECT_EQ(displays->list().at(1).width, 6816);
    EXPECT_TRUE(vd->applyDensityMode(false, 2.0));
    EXPECT_EQ(displays->list().at(1).width, 5120);
    vd->destroy();
    EXPECT_EQ(displays->list(), prima);
}

} // namespace
} // namespace orvanto
