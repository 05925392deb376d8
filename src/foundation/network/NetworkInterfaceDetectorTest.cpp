#include "foundation/network/NetworkInterfaceDetector.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/session/FakeWiFiNetworks.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestNetworkManager.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvanto {
namespace {

using F = InterfaceFixture;
using AccessPoint = WiFiNetworks::AccessPoint;

// Name and security of every interface, as the rest of the application reads them.
std::map<std::string, std::string> wifiOf(const std::vector<NetworkInterfaceInfo>& list) {
    std::map<std::string, std::string> seen;
    for (const auto& interface : list)
        seen[interface.bsdName] =
            interface.wifiSSID.value_or("-") + " / " +
            (interface.wifiSecurity ? std::string(interface.wifiSecurity->rawValue()) : "-");
    return seen;
}

class LaptopWithWiFi : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.link(F::hardware("enp3s0", "e1000e"));
        fixture.link(F::wireless("wlp2s0"));
        fixture.link(F::wireless("wlan1"));
        fixture.link(F::wireless("wlx0016"));
        fixture.address("enp3s0", "192.168.1.5");
        fixture.address("wlp2s0", "192.168.1.40");
    }

    InterfaceFixture fixture;
};

// The network manager on a private bus, as the machine's own would answer.
TEST_F(LaptopWithWiFi, WiFiNameAndSecurityAppearInTheInterfaceList) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    TestNetworkManager manager;
    ASSERT_TRUE(manager.running());
    manager.addDevice("enp3s0", TestNetworkManager::ethernet);
    manager.addDevice("wlp2s0");
    manager.addDevice("wlan1");
    manager.join("wlp2s0", {"Casa Rossi", WiFiNetworks::privacy, 0, WiFiNetworks::keyPsk | 0x8});

    auto connection = BusConnection::open(BusConnection::Kind::system);
    auto wifi = WiFiNetworks::networkManager(connection);
    connection->sync([](sd_bus*) {});

    const auto list = NetworkInterfaceDetector::interfaces(fixture.info(), *wifi);
    EXPECT_EQ(wifiOf(list), (std::map<std::string, std::string>{
                                {"enp3s0", "- / -"},
                                {"wlp2s0", "Casa Rossi / WPA2"},
                                {"wlan1", "- / ?"},   // joined no network
                                {"wlx0016", "- / -"}, // not known to the network manager
                            }));
    EXPECT_EQ(list[1].kind, NetworkInterfaceKind::wifi);
    EXPECT_EQ(list[1].ipv4, "192.168.1.40");

    EXPECT_EQ(wifiOf(NetworkInterfaceDetector::interfaces(fixture.info())).at("wlp2s0"), "- / -")
        << "a fixture's interfaces are not this machine's";
}

TEST_F(LaptopWithWiFi, SecurityIsTheStrongestTheAccessPointAnnounces) {
    constexpr auto privacy = WiFiNetworks::privacy;
    constexpr auto psk = WiFiNetworks::keyPsk;
    constexpr std::uint32_t tkip = 0x4 | 0x40, ccmp = 0x8 | 0x80;
    struct Case {
        const char* what;
        AccessPoint point;
        WiFiSecurityLevel level;
    };
    const Case cases[] = {
        {"open", {"x", 0, 0, 0}, WiFiSecurityLevel::open},
        {"WEP", {"x", privacy, 0, 0}, WiFiSecurityLevel::wep},
        {"WPA personal", {"x", privacy, psk | tkip, 0}, WiFiSecurityLevel::wpa},
        {"WPA enterprise", {"x", privacy, WiFiNetworks::key8021x | tkip, 0}, WiFiSecurityLevel::wpa},
        {"WPA2 personal", {"x", privacy, 0, psk | ccmp}, WiFiSecurityLevel::wpa2},
        {"WPA/WPA2 mixed", {"x", privacy, psk | tkip, psk | ccmp}, WiFiSecurityLevel::wpa2},
        {"WPA2 enterprise", {"x", privacy, 0, WiFiNetworks::key8021x | ccmp}, WiFiSecurityLevel::wpa2},
        {"WPA3 personal", {"x", privacy, 0, WiFiNetworks::keySae | ccmp}, WiFiSecurityLevel::wpa3},
        {"WPA3 transition", {"x", privacy, 0, WiFiNetworks::keySae | psk | ccmp}, WiFiSecurityLevel::wpa3},
        {"WPA3 enterprise 192-bit",
         {"x", privacy, 0, WiFiNetworks::keyEapSuiteB192},
         WiFiSecurityLevel::wpa3},
        {"enhanced open (OWE)", {"x", privacy, 0, WiFiNetworks::keyOwe | ccmp}, WiFiSecurityLevel::wpa3},
        {"OWE transition", {"x", 0, 0, WiFiNetworks::keyOweTransition}, WiFiSecurityLevel::wpa3},
    };
    FakeWiFiNetworks wifi;
    for (const auto& c : cases) {
        wifi.set("wlp2s0", {c.point});
        EXPECT_EQ(NetworkInterfaceDetector::interfaces(fixture.info(), wifi)[1].wifiSecurity, c.level)
            << c.what;
    }
}

TEST_F(LaptopWithWiFi, NameThatIsNotTextOrHiddenIsLeftOut) {
    struct Case {
        const char* what;
        std::string ssid;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"plain", "Casa Rossi", "Casa Rossi"},
        {"UTF-8 beyond ASCII", "Caff\xC3\xA8 \xF0\x9F\x93\xB6", "Caff\xC3\xA8 \xF0\x9F\x93\xB6"},
        {"Latin-1 bytes", "Caff\xE8", std::nullopt},
        {"hidden", "", std::nullopt},
    };
    FakeWiFiNetworks wifi;
    for (const auto& c : cases) {
        wifi.set("wlp2s0", {AccessPoint{c.ssid, 0, 0, 0}});
        const auto wlp2s0 = NetworkInterfaceDetector::interfaces(fixture.info(), wifi)[1];
        EXPECT_EQ(wlp2s0.wifiSSID, c.shown) << c.what;
        EXPECT_EQ(wlp2s0.wifiSecurity, WiFiSecurityLevel::open) << c.what;
    }
}

} // namespace
} // namespace orvanto
