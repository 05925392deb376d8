#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace orvanto {
namespace {

using Kind = InterfaceInfo::Kind;

TEST(InterfaceInfo, KindsOfEveryLink) {
    InterfaceFixture fixture;
    struct Case {
        InterfaceFixture::Link link;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {InterfaceFixture::software("lo", 772), Kind::loopback},
        {InterfaceFixture::software("thunderbolt0"), Kind::thunderbolt},
        {InterfaceFixture::hardware("tbt-renamed", "thunderbolt-net"), Kind::thunderbolt},
        {InterfaceFixture::wireless("wlp2s0"), Kind::wifi},
        {InterfaceFixture::hardware("mon0", "ath9k", 803), Kind::wifi},
        {InterfaceFixture::hardware("enp3s0", "e1000e"), Kind::ethernet},
        {InterfaceFixture::hardware("enx00e04c", "r8152"), Kind::ethernet},
        {InterfaceFixture::software("tun0", 65534, 0x1001), Kind::tunnel},
        {InterfaceFixture::software("wg0", 65534), Kind::tunnel},
        {InterfaceFixture::software("ppp0", 512), Kind::tunnel},
        {InterfaceFixture::software("vpn-any", 65534, 0x1001), Kind::tunnel},
        {InterfaceFixture::software("tap-any", 1, 0x1002), Kind::virtualLink},
        {InterfaceFixture::software("docker0"), Kind::virtualLink},
        {InterfaceFixture::software("br-3f2a9c"), Kind::virtualLink},
        {InterfaceFixture::software("veth12ab"), Kind::virtualLink},
        {InterfaceFixture::software("virbr0"), Kind::virtualLink},
        // A kernel link with nothing physical under it exists only in this host.
        {InterfaceFixture::software("br0"), Kind::virtualLink},
        {InterfaceFixture::hardware("ib0", "mlx4_core", 32), Kind::other},
    };
    for (const auto& c : cases)
        fixture.link(c.link);
    const InterfaceInfo info = fixture.info();

    const auto list = info.interfaces();
    ASSERT_EQ(list.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].link.name);
        EXPECT_EQ(list[i].name, cases[i].link.name) << "interfaces come in index order";
        EXPECT_EQ(list[i].kind, cases[i].kind);
        EXPECT_EQ(info.kind(cases[i].link.name), cases[i].kind);
    }
}

// The kernel's virtual devices: those over a physical device carry its wire
// (a bridge, bond or VLAN of the user's own cable is neither Ethernet
// hardware nor host-only); the others exist only in this host. Name and
// driver rules come first.
TEST(InterfaceInfo, VirtualDevicesCarryAWireOnlyOverHardware) {
    using F = InterfaceFixture;
    InterfaceFixture fixture;
    for (const auto& link : {F::hardware("enp3s0", "e1000e"), F::software("br0"), F::hardware("eno1", "igb"),
                             F::hardware("eno2", "igb"), F::software("bond0"), F::hardware("eth0", "virtio_net"),
                             F::software("eth0.100"), F::hardware("eno3", "igb"), F::software("bond1"),
                             F::software("bond1.10"), F::software("bond2"), F::software("dummy0"),
                             F::software("br1"), F::software("vxlan100"), F::software("kube-ipvs0"),
                             F::software("thunderbolt0"), F::software("wg-lab"), F::software("veth7c1d")})
        fixture.link(link);
    fixture.lower("br0", "enp3s0");
    fixture.lower("bond0", "eno1");
    fixture.lower("bond0", "eno2");
    fixture.lower("eth0.100", "eth0");
    fixture.lower("bond1", "eno3");
    fixture.lower("bond1.10", "bond1"); // a VLAN over a bond over a card
    fixture.lower("br1", "dummy0");     // a bridge over nothing physical
    fixture.lower("thunderbolt0", "eno1");
    const InterfaceInfo info = fixture.info();

    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"enp3s0", Kind::ethernet},        {"br0", Kind::other},
        {"bond0", Kind::other},            {"eth0.100", Kind::other},
        {"bond1.10", Kind::other},         {"bond2", Kind::virtualLink}, // a bond without members
        {"dummy0", Kind::virtualLink},     {"br1", Kind::virtualLink},
        {"vxlan100", Kind::virtualLink},   {"kube-ipvs0", Kind::virtualLink},
        {"thunderbolt0", Kind::thunderbolt}, // a veth of the test hosts, named as a Thunderbolt link
        {"wg-lab", Kind::tunnel},          {"veth7c1d", Kind::virtualLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info.kind(c.name), c.kind);
    }
}

TEST(InterfaceInfo, KindOfAnUnlistedOrMalformedName) {
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware("eth0", "virtio_net"));
    const InterfaceInfo info = fixture.info();
    EXPECT_EQ(info.kind("eth1"), std::nullopt);
    EXPECT_EQ(info.kind(""), std::nullopt);
    EXPECT_EQ(info.kind(".."), std::nullopt);
    EXPECT_EQ(info.kind("eth0/../eth0"), std::nullopt);
}

TEST(InterfaceInfo, MissingListFolderGivesNoInterfaces) {
    const InterfaceInfo info("/nonexistent/class/net", nullptr, nullptr);
    EXPECT_TRUE(info.interfaces().empty());
    EXPECT_EQ(info.addresses(), std::nullopt);
    EXPECT_EQ(info.mtu("eth0"), std::nullopt);
}

TEST(InterfaceInfo, SystemSourcesSeeTheLoopback) {
    const auto addresses = InterfaceInfo::systemAddresses();
    ASSERT_TRUE(addresses);
    bool loopback = false;
    for (const auto& address : *addresses)
        loopback = loopback || (address.name == "lo" && address.ipv4 == "127.0.0.1");
    EXPECT_TRUE(loopback);

    EXPECT_GT(InterfaceInfo::systemMtu("lo").value_or(0), 0);
    EXPECT_EQ(InterfaceInfo::systemMtu("no-such-iface"), std::nullopt);
    EXPECT_EQ(InterfaceInfo::systemMtu(std::string(15, 'x')), std::nullopt);
    EXPECT_EQ(InterfaceInfo::systemMtu(std::string(16, 'x')), std::nullopt) << "longer than IFNAMSIZ - 1";
}

TEST(InterfaceInfo, ComputerName) {
    InterfaceFixture fixture;
    const auto file = fixture.root() / "machine-info";
    struct Case {
        std::string content;
        std::string name; // empty: the host name
    };
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Studio di Anna\"\nICON_NAME=computer\n", "Studio di Anna"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='Mac \"grande\"'\n", "Mac \"grande\""},
        {"PRETTY_HOSTNAME=Sala\\ riunioni\n", "Sala riunioni"},
        {"PRETTY_HOSTNAME=\"Quote \\\"interne\\\"\"\n", "Quote \"interne\""},
        {"PRETTY_HOSTNAME=\n", ""},
        {"ICON_NAME=computer\n", ""},
    };
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::ofstream(file) << c.content;
        EXPECT_EQ(InterfaceInfo::computerName(file), c.name.empty() ? std::string(host) : c.name);
    }
    EXPECT_EQ(InterfaceInfo::computerName(fixture.root() / "absent"), std::string(host));
}

} // namespace
} // namespace orvanto
