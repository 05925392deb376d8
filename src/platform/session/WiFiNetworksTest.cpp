#include "platform/session/WiFiNetworks.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestNetworkManager.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Interface = WiFiNetworks::Interface;

const WiFiNetworks::AccessPoint casa{"Casa Rossi", WiFiNetworks::privacy, 0, WiFiNetworks::keyPsk | 0x8};
const WiFiNetworks::AccessPoint ufficio{"Ufficio \xF0\x9F\x93\xB6", WiFiNetworks::privacy, 0,
                                        WiFiNetworks::keySae};

class NetworkManagerOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) GTEST_SKIP() << bus.failure();
        bus.useAsSystemBus();
    }

    // The layer on its own connection, with its first reading done.
    std::shared_ptr<WiFiNetworks> started() {
        connection = BusConnection::open(BusConnection::Kind::system);
        auto networks = WiFiNetworks::networkManager(connection);
        connection->sync([](sd_bus*) {});
        return networks;
    }

    TestBus bus;
    MainQueue main;
    std::shared_ptr<BusConnection> connection;
};

TEST_F(NetworkManagerOnPrivateBus, JoinedNetworksAndTheirChangesAreFollowed) {
    TestNetworkManager manager;
    ASSERT_TRUE(manager.running());
    manager.addDevice("enp3s0", TestNetworkManager::ethernet);
    manager.addDevice("wlp2s0");
    manager.join("wlp2s0", casa);
    auto wifi = started();
    EXPECT_EQ(wifi->interface("wlp2s0"), Interface{casa});
    EXPECT_FALSE(wifi->interface("enp3s0")) << "not a Wi-Fi device";
    EXPECT_FALSE(wifi->interface("wlx0016")) << "a device the network manager does not know";

    int changes = 0;
    auto observation = wifi->observe(main, [&] { ++changes; });
    auto changed = [&](int n) { return main.runUntil([&] { return changes >= n; }, 10s); };

    manager.setStrength("wlp2s0", 40);
    manager.join("wlp2s0", ufficio);
    ASSERT_TRUE(changed(1));
    EXPECT_EQ(wifi->interface("wlp2s0"), Interface{ufficio});
    manager.leave("wlp2s0");
    ASSERT_TRUE(changed(2));
    EXPECT_EQ(wifi->interface("wlp2s0"), Interface{});
    manager.addDevice("wlan1");
    ASSERT_TRUE(changed(3));
    EXPECT_EQ(wifi->interface("wlan1"), Interface{});
    manager.removeDevice("wlan1");
    ASSERT_TRUE(changed(4));
    EXPECT_FALSE(wifi->interface("wlan1"));
    EXPECT_EQ(changes, 4) << "a change of signal strength is no change of network";
}

TEST_F(NetworkManagerOnPrivateBus, NetworkManagerThatComesLateOrGoesIsFollowed) {
    CapturedLog log;
    auto wifi = started();
    EXPECT_FALSE(wifi->interface("wlp2s0"));
    auto observation = wifi->observe(main, [] {});

    auto manager = std::make_unique<TestNetworkManager>();
    manager->addDevice("wlp2s0");
    manager->join("wlp2s0", casa);
    EXPECT_TRUE(main.runUntil([&] { return wifi->interface("wlp2s0") == Interface{casa}; }, 10s));
    manager.reset();
    EXPECT_TRUE(main.runUntil([&] { return !wifi->interface("wlp2s0"); }, 10s));

    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("[NetworkManager]") != std::string::npos; }),
              1)
        << "said once, when it was missing:\n"
        << testing::PrintToString(lines);
}

} // namespace
} // namespace orvanto
