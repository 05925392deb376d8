#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "foundation/network/NomiCollegamento.hpp"
#include "foundation/L10n.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using F = InterfaceFixture;

// A machine with every kind of link: the ones a peer may use and the ones
// that exist only inside this host.
class MacchinaCompleta : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.link(F::software("lo", 772));
        fixture.link(F::hardware("enp3s0", "e1000e"));
        fixture.link(F::wireless("wlp2s0"));
        fixture.link(F::software("thunderbolt0"));
        fixture.link(F::software("docker0"));
        fixture.link(F::software("veth9f3e"));
        fixture.link(F::software("tun0", 65534, 0x1001));
        fixture.link(F::software("wg0", 65534));
        fixture.link(F::hardware("enx0050b6", "r8152"));
        fixture.link(F::software("br0"));
        fixture.link(F::hardware("eno1", "igb"));
        fixture.link(F::software("kube-ipvs0"));
        fixture.lower("br0", "eno1"); // a bridge of the user's own card

        fixture.address("lo", std::nullopt);
        fixture.address("lo", "127.0.0.1");
        fixture.address("enp3s0", std::nullopt);
        fixture.address("enp3s0", "192.168.1.5");
        fixture.address("wlp2s0", "192.168.1.40");
        fixture.address("thunderbolt0", "169.254.3.4");
        fixture.address("docker0", "172.17.0.1");
        fixture.address("veth9f3e", std::nullopt);
        fixture.address("tun0", "10.8.0.2");
        fixture.address("wg0", "10.9.0.1");
        fixture.address("enp3s0", "169.254.7.8");
        fixture.address("br0", "10.0.0.9");
        fixture.address("eno1", std::nullopt, 0); // cable out, no address
        fixture.address("ghost0", "10.20.0.1");  // an address the interface list does not hold
        fixture.address("kube-ipvs0", "10.96.0.1"); // a virtual device over no hardware
    }

    InterfaceFixture fixture;
};

std::vector<std::string> voci(const std::vector<InterfacciaCavo>& lista) {
    std::vector<std::string> testi;
    for (const auto& i : lista)
        testi.push_back(i.bsd + "=" + i.ip + " " + std::string(i.tipo.rawValue()));
    return testi;
}

TEST_F(MacchinaCompleta, OwnInterfacesLeaveOutLoopbackTunnelsAndHostOnlyLinks) {
    const auto info = fixture.info();
    const auto tutte = InterfacceCavo::tutte(info);
    EXPECT_EQ(voci(tutte), (std::vector<std::string>{"enp3s0=192.168.1.5 Ethernet", "wlp2s0=192.168.1.40 Wi-Fi",
                                                     "thunderbolt0=169.254.3.4 Thunderbolt",
                                                     "enp3s0=169.254.7.8 Ethernet", "br0=10.0.0.9 cavo",
                                                     "ghost0=10.20.0.1 cavo"}));
    EXPECT_EQ(tutte[0].nome, NomiCollegamento::ethernet() + " (enp3s0)");
    EXPECT_EQ(tutte[4].nome, "br0");
    EXPECT_EQ(tutte[5].nome, L10n::format("pc.iface.senza.nome", {"ghost0"})) << "the localised fallback";
    EXPECT_NE(tutte[5].nome.find("ghost0"), std::string::npos);

    EXPECT_EQ(voci(InterfacceCavo::cablate(info)),
              (std::vector<std::string>{"thunderbolt0=169.254.3.4 Thunderbolt", "enp3s0=169.254.7.8 Ethernet",
                                        "enp3s0=192.168.1.5 Ethernet", "br0=10.0.0.9 cavo",
                                        "ghost0=10.20.0.1 cavo"}));
    EXPECT_EQ(InterfacceCavo::primaCablata(info)->bsd, "thunderbolt0");
    EXPECT_EQ(InterfacceCavo::impronta(info), "br0=10.0.0.9,enp3s0=169.254.7.8,enp3s0=192.168.1.5,ghost0=10.20.0.1,"
                                              "thunderbolt0=169.254.3.4,wlp2s0=192.168.1.40");

    EXPECT_EQ(InterfacceCavo::perTipo(TipoCollegamento::thunderbolt, info)->ip, "169.254.3.4");
    EXPECT_EQ(InterfacceCavo::perTipo(TipoCollegamento::ethernet, info)->ip, "169.254.7.8");
    EXPECT_EQ(InterfacceCavo::perTipo(TipoCollegamento::altro, info)->bsd, "br0");
    EXPECT_FALSE(InterfacceCavo::perTipo(TipoCollegamento::wifi, info));
    EXPECT_FALSE(InterfacceCavo::perTipo(TipoCollegamento::sconosciuto, info));
    EXPECT_EQ(InterfacceCavo::migliore(false, info)->bsd, "thunderbolt0");

    EXPECT_EQ(NetworkInterfaceDetector::activeTunnels(info), (std::vector<std::string>{"tun0", "wg0"}));
}

TEST_F(MacchinaCompleta, DetectorKindsActivityAndAddresses) {
    fixture.mtu("enp3s0", 1500);
    const auto info = fixture.info();
    const auto list = NetworkInterfaceDetector::interfaces(info);
    struct Atteso {
        std::string bsd;
        NetworkInterfaceKind kind;
        bool active;
        std::optional<std::string> ipv4;
    };
    const std::vector<Atteso> attesi = {
        {"enp3s0", NetworkInterfaceKind::ethernet, true, "169.254.7.8"}, // last IPv4 entry wins
        {"wlp2s0", NetworkInterfaceKind::wifi, true, "192.168.1.40"},
        {"thunderbolt0", NetworkInterfaceKind::thunderbolt, true, "169.254.3.4"},
        {"docker0", NetworkInterfaceKind::unknown, true, "172.17.0.1"},
        {"veth9f3e", NetworkInterfaceKind::unknown, true, std::nullopt},
        {"tun0", NetworkInterfaceKind::unknown, true, "10.8.0.2"},
        {"wg0", NetworkInterfaceKind::unknown, true, "10.9.0.1"},
        {"enx0050b6", NetworkInterfaceKind::ethernet, false, std::nullopt},
        {"br0", NetworkInterfaceKind::unknown, true, "10.0.0.9"},
        {"eno1", NetworkInterfaceKind::ethernet, false, std::nullopt},
        {"kube-ipvs0", NetworkInterfaceKind::unknown, true, "10.96.0.1"},
    };
    ASSERT_EQ(list.size(), attesi.size()) << "loopback left out";
    for (std::size_t i = 0; i < attesi.size(); ++i) {
        SCOPED_TRACE(attesi[i].bsd);
        EXPECT_EQ(list[i].bsdName, attesi[i].bsd);
        EXPECT_EQ(list[i].kind, attesi[i].kind);
        EXPECT_EQ(list[i].ipv4, attesi[i].ipv4);
        EXPECT_EQ(list[i].isActive, attesi[i].active);
        EXPECT_FALSE(list[i].wifiSSID);
        EXPECT_FALSE(list[i].wifiSecurity);
    }
    EXPECT_EQ(list[1].displayName, NomiCollegamento::wifi() + " (wlp2s0)");
    EXPECT_EQ(list[2].displayName, NomiCollegamento::thunderbolt() + " (thunderbolt0)");
    EXPECT_EQ(list[0].mtu, 1500);
    EXPECT_EQ(list[1].mtu, std::nullopt);

    EXPECT_TRUE(NetworkInterfaceDetector::hasActive(NetworkInterfaceKind::thunderbolt, info));
    EXPECT_FALSE(NetworkInterfaceDetector::hasActive(NetworkInterfaceKind::ethernet, InterfaceFixture().info()));
}

TEST(InterfacceCavo, ALinkSetDownOrWithoutCarrierIsNoCableAndChangesTheFingerprint) {
    struct Caso {
        const char* caso;
        unsigned flags;
        bool cavo;
    };
    const Caso casi[] = {{"up and running", IFF_UP | IFF_RUNNING, true},
                         {"no carrier", IFF_UP, false},
                         {"set down", 0, false}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        InterfaceFixture fixture;
        fixture.link(InterfaceFixture::software("thunderbolt0"));
        fixture.link(InterfaceFixture::wireless("wlp2s0"));
        fixture.address("thunderbolt0", "169.254.3.4", c.flags);
        fixture.address("wlp2s0", "192.168.1.40");
        const auto info = fixture.info();
        EXPECT_EQ(InterfacceCavo::primaCablata(info).has_value(), c.cavo);
        EXPECT_EQ(InterfacceCavo::impronta(info),
                  c.cavo ? "thunderbolt0=169.254.3.4,wlp2s0=192.168.1.40" : "wlp2s0=192.168.1.40");
    }
}

TEST(InterfacceCavo, FailingAddressListGivesNothing) {
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware("enp3s0", "e1000e"));
    fixture.failAddresses();
    const auto info = fixture.info();
    EXPECT_TRUE(InterfacceCavo::tutte(info).empty());
    EXPECT_EQ(InterfacceCavo::impronta(info), "");
    EXPECT_FALSE(InterfacceCavo::primaCablata(info));
    const auto list = NetworkInterfaceDetector::interfaces(info);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].isActive);
    EXPECT_FALSE(list[0].ipv4);
    EXPECT_EQ(NetworkInterfaceDetector::linkState("enp3s0", info), std::make_pair(false, std::optional<std::string>()));
}

TEST(InterfacceCavo, WiredOrderAndBestInterface) {
    auto i = [](std::string bsd, TipoCollegamento tipo, std::string ip) { return InterfacciaCavo{bsd, tipo, bsd, ip}; };
    const std::vector<InterfacciaCavo> lista = {
        i("wlan0", TipoCollegamento::wifi, "192.168.1.40"), i("usb0", TipoCollegamento::altro, "10.1.1.1"),
        i("eth0", TipoCollegamento::ethernet, "192.168.1.5"), i("eth1", TipoCollegamento::ethernet, "169.254.7.8"),
        i("tb0", TipoCollegamento::thunderbolt, "169.254.3.4")};
    EXPECT_EQ(InterfacceCavo::migliore(lista, false)->bsd, "tb0");

    const std::vector<InterfacciaCavo> soloWiFi = {lista[0]};
    EXPECT_FALSE(InterfacceCavo::migliore(soloWiFi, false));
    EXPECT_EQ(InterfacceCavo::migliore(soloWiFi, true)->bsd, "wlan0");

    const std::vector<InterfacciaCavo> senzaThunderbolt(lista.begin(), lista.end() - 1);
    EXPECT_EQ(InterfacceCavo::migliore(senzaThunderbolt, true)->bsd, "usb0")
        << "Ethernet and other wires keep their list order, only link-local comes first within a kind";
}

// Thunderbolt first; within one kind, self-assigned addresses first; else
// list order. An Ethernet address, a bridge and a self-assigned Ethernet
// address in that order are ordered pairwise in a circle: the self-assigned
// one moves up just before the other Ethernet address, the bridge stays.
TEST(InterfacceCavo, WiredOrderWithBridgesAndLinkLocalAddresses) {
    using F = InterfaceFixture;
    struct Voce {
        const char* nome;
        const char* ip;
    };
    struct Case {
        const char* name;
        std::vector<Voce> indirizzi;
        std::vector<std::string> attese;
    };
    const Case cases[] = {
        {"a bridge between two Ethernet addresses",
         {{"eth0", "192.168.1.5"}, {"br0", "10.0.0.9"}, {"eth1", "169.254.7.8"}},
         {"eth1=169.254.7.8", "eth0=192.168.1.5", "br0=10.0.0.9"}},
        {"Thunderbolt ahead of everything",
         {{"eth0", "192.168.1.5"}, {"thunderbolt0", "169.254.3.4"}, {"eth0", "169.254.7.8"}},
         {"thunderbolt0=169.254.3.4", "eth0=169.254.7.8", "eth0=192.168.1.5"}},
        {"other wires keep their place against Ethernet",
         {{"br0", "10.0.0.9"}, {"eth0", "192.168.1.5"}, {"eth1", "169.254.7.8"}},
         {"br0=10.0.0.9", "eth1=169.254.7.8", "eth0=192.168.1.5"}},
        {"no self-assigned address: list order",
         {{"eth0", "192.168.1.5"}, {"br0", "10.0.0.9"}, {"eth1", "192.168.2.5"}},
         {"eth0=192.168.1.5", "br0=10.0.0.9", "eth1=192.168.2.5"}},
        {"self-assigned bridge addresses before the bridge's other one",
         {{"br0", "10.0.0.9"}, {"eth0", "192.168.1.5"}, {"br0", "169.254.1.1"}, {"thunderbolt0", "10.1.0.1"},
          {"eth1", "169.254.7.8"}, {"thunderbolt0", "169.254.3.4"}},
         {"thunderbolt0=169.254.3.4", "thunderbolt0=10.1.0.1", "br0=169.254.1.1", "br0=10.0.0.9",
          "eth1=169.254.7.8", "eth0=192.168.1.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceFixture fixture;
        for (const auto& link : {F::hardware("eth0", "e1000e"), F::hardware("eth1", "e1000e"),
                                 F::hardware("eno1", "igb"), F::software("br0"), F::software("thunderbolt0")})
            fixture.link(link);
        fixture.lower("br0", "eno1");
        for (const auto& voce : c.indirizzi)
            fixture.address(voce.nome, voce.ip);
        const auto info = fixture.info();
        std::vector<std::string> ordine;
        for (const auto& i : InterfacceCavo::cablate(info))
            ordine.push_back(i.bsd + "=" + i.ip);
        EXPECT_EQ(ordine, c.attese);
        EXPECT_EQ(InterfacceCavo::migliore(false, info)->bsd + "=" + InterfacceCavo::migliore(false, info)->ip,
                  c.attese.front());
    }
}

TEST(InterfacceCavo, EthernetAskedOnAMachineWithOnlyAnotherWire) {
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware("ib0", "mlx4_core", 32));
    fixture.link(InterfaceFixture::software("br0"));
    fixture.lower("br0", "ib0");
    fixture.address("br0", "10.0.0.9");
    const auto found = InterfacceCavo::perTipo(TipoCollegamento::ethernet, fixture.info());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tipo, TipoCollegamento::altro);
}

TEST_F(MacchinaCompleta, InterfaceForALinkKindNeverCrossesBetweenWireAndWiFi) {
    const auto info = fixture.info();
    EXPECT_EQ(InterfacceCavo::primaWiFi(info)->bsd, "wlp2s0");
    EXPECT_EQ(InterfacceCavo::perStrada(TipoCollegamento::wifi, info)->bsd, "wlp2s0");
    EXPECT_EQ(InterfacceCavo::perStrada(TipoCollegamento::thunderbolt, info)->bsd, "thunderbolt0");
    EXPECT_EQ(InterfacceCavo::perStrada(TipoCollegamento::ethernet, info)->ip, "169.254.7.8");
    EXPECT_EQ(InterfacceCavo::perStrada(TipoCollegamento::altro, info)->bsd, "br0");
    EXPECT_FALSE(InterfacceCavo::perStrada(TipoCollegamento::sconosciuto, info));

    InterfaceFixture soloWiFi;
    soloWiFi.link(InterfaceFixture::wireless("wlan0"));
    soloWiFi.address("wlan0", "192.168.1.40");
    for (TipoCollegamento tipo : {TipoCollegamento::thunderbolt, TipoCollegamento::ethernet, TipoCollegamento::altro})
        EXPECT_FALSE(InterfacceCavo::perStrada(tipo, soloWiFi.info())) << tipo.rawValue();
    EXPECT_FALSE(InterfacceCavo::primaWiFi(InterfaceFixture().info()));
}

// The interface to announce, dial from or answer on, per machine and Wi-Fi rule.
TEST(InterfacceCavo, PreferredInterfaceTakesAWireBeforeWiFiAndWiFiOnlyWhenAllowed) {
    InterfaceFixture cavoEWiFi;
    cavoEWiFi.link(InterfaceFixture::wireless("wlan0"));
    cavoEWiFi.link(InterfaceFixture::software("thunderbolt0"));
    cavoEWiFi.address("wlan0", "192.168.1.40");
    cavoEWiFi.address("thunderbolt0", "169.254.3.4");
    InterfaceFixture soloWiFi;
    soloWiFi.link(InterfaceFixture::wireless("wlan0"));
    soloWiFi.address("wlan0", "192.168.1.40");
    const InterfaceFixture nessuna;

    struct Case {
        const char* macchina;
        const InterfaceFixture& fixture;
        bool wifi;
        std::optional<std::string> attesa;
    };
    const Case cases[] = {
        {"Thunderbolt and Wi-Fi", cavoEWiFi, false, "thunderbolt0"},
        {"Thunderbolt and Wi-Fi", cavoEWiFi, true, "thunderbolt0"},
        {"Wi-Fi only", soloWiFi, false, std::nullopt},
        {"Wi-Fi only", soloWiFi, true, "wlan0"},
        {"no interface", nessuna, false, std::nullopt},
        {"no interface", nessuna, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.macchina) + (c.wifi ? ", Wi-Fi allowed" : ", Wi-Fi not allowed"));
        const auto scelta = InterfacceCavo::preferita(c.wifi, c.fixture.info());
        EXPECT_EQ(scelta ? std::optional(scelta->bsd) : std::nullopt, c.attesa);
    }

    EXPECT_EQ(InterfacceCavo::perStrada(TipoCollegamento::wifi, cavoEWiFi.info())->bsd, "wlan0");
    EXPECT_EQ(InterfacceCavo::perStrada(TipoCollegamento::thunderbolt, cavoEWiFi.info())->bsd, "thunderbolt0");
    EXPECT_FALSE(InterfacceCavo::primaWiFi(nessuna.info()));
    for (TipoCollegamento tipo : {TipoCollegamento::thunderbolt, TipoCollegamento::ethernet, TipoCollegamento::altro,
                                  TipoCollegamento::wifi, TipoCollegamento::sconosciuto})
        EXPECT_FALSE(InterfacceCavo::perStrada(tipo, nessuna.info())) << tipo.rawValue();
}

TEST(TipoCollegamento, DisplayNamesAreLocalisedTextsNeverRawValues) {
    struct Case {
        TipoCollegamento tipo;
        const char* chiave;
    };
    const Case cases[] = {
        {TipoCollegamento::thunderbolt, "network_interface.type.thunderbolt"},
        {TipoCollegamento::ethernet, "network_interface.name.ethernet"},
        {TipoCollegamento::altro, "pc.tipo.cavo"},
        {TipoCollegamento::wifi, "network_interface.name.wifi"},
        {TipoCollegamento::sconosciuto, "pc.tipo.sconosciuto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chiave);
        const std::string nome = c.tipo.nomeDaMostrare();
        EXPECT_EQ(nome, L10n::text(c.chiave));
        EXPECT_NE(nome, c.chiave) << "the table has a text for it";
    }
    EXPECT_NE(TipoCollegamento(TipoCollegamento::sconosciuto).nomeDaMostrare(), "?");
    EXPECT_NE(TipoCollegamento(TipoCollegamento::altro).nomeDaMostrare(), "cavo");
}

TEST(NetworkInterfaceDetector, KindForAddress) {
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware("eth0", "e1000e"));
    fixture.link(InterfaceFixture::wireless("wlan0"));
    fixture.link(InterfaceFixture::hardware("eth1", "e1000e"));
    fixture.link(InterfaceFixture::software("thunderbolt0"));
    fixture.address("eth0", "10.0.0.3");
    fixture.address("wlan0", "192.168.1.40");
    fixture.address("eth1", "172.16.5.5", IFF_UP); // not running
    fixture.address("thunderbolt0", "169.254.3.4");
    const auto info = fixture.info();

    struct Case {
        std::string address;
        NetworkInterfaceKind kind;
    };
    const Case cases[] = {
        {"10.0.0.3", NetworkInterfaceKind::ethernet},
        {"10.0.0.77", NetworkInterfaceKind::ethernet},
        {"192.168.01.7", NetworkInterfaceKind::wifi},
        {"169.254.10.20", NetworkInterfaceKind::thunderbolt},
        {"172.16.5.5", NetworkInterfaceKind::wifi}, // the inactive interface does not match
        {"8.8.8.8", NetworkInterfaceKind::wifi},
        {"10.0.0", NetworkInterfaceKind::wifi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetworkInterfaceDetector::kindForAddress(c.address, info), c.kind);
    }
    // No active link-local interface: a link-local address is taken for Thunderbolt.
    InterfaceFixture empty;
    EXPECT_EQ(NetworkInterfaceDetector::kindForAddress("169.254.10.20", empty.info()),
              NetworkInterfaceKind::thunderbolt);
    EXPECT_EQ(NetworkInterfaceDetector::kindForAddress("192.168.1.7", empty.info()), NetworkInterfaceKind::wifi);
}

TEST(NetworkInterfaceDetector, RawValues) {
    EXPECT_EQ(NetworkInterfaceKind::fromRawValue("wifi"), NetworkInterfaceKind::wifi);
    EXPECT_EQ(NetworkInterfaceKind::fromRawValue("WiFi"), std::nullopt);
    EXPECT_EQ(WiFiSecurityLevel::fromRawValue("?"), WiFiSecurityLevel::unknown);
    EXPECT_EQ(WiFiSecurityLevel(WiFiSecurityLevel::open).rawValue(), "Open");
    EXPECT_EQ(TipoCollegamento::fromRawValue("cavo"), TipoCollegamento::altro);
    EXPECT_EQ(TipoCollegamento::fromRawValue("Cavo"), std::nullopt);
    EXPECT_EQ(TipoCollegamento(TipoCollegamento::wifi).rawValue(), "Wi-Fi");
}

} // namespace
} // namespace orvanto
