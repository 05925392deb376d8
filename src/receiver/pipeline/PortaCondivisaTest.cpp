#include "receiver/pipeline/PortaCondivisa.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvanto {
namespace {

// A received message's header as recvmsg fills it: with or without an
// IP_PKTINFO record, its control data cut or whole.
struct Ricevuto {
    msghdr m{};
    alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> controllo{};

    Ricevuto(std::optional<unsigned> interfaccia, bool tagliato = false) {
        if (interfaccia) {
            m.msg_control = controllo.data();
            m.msg_controllen = controllo.size();
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_ifindex = static_cast<int>(*interfaccia);
            info.ipi_spec_dst.s_addr = htonl(0x7F000001);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
        }
        if (tagliato) m.msg_flags |= MSG_CTRUNC;
    }
};

// The loopback interface stands for the link under test: the fixture's
// list says what it is, or does not hold it at all.
class PortaCondivisaTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.link(InterfaceFixture::hardware("eth7", "e1000e"));
        info.emplace(fixture.info());
        machine.interfaces = &*info;
        machine.preferences = [this] { return NetworkPreferences{true, true, wifi}; };
        machine.lockdown = [] { return false; };
    }

    PortaCondivisa::Ambiente ambiente() {
        return {&main, machine, [this](const std::string& riga) { righe.push_back(riga); }};
    }
    std::size_t righeCon(const std::string& testo) const {
        return static_cast<std::size_t>(std::count_if(righe.begin(), righe.end(), [&](const std::string& r) {
            return r.find(testo) != std::string::npos;
        }));
    }

    const unsigned lo = ::if_nametoindex("lo");
    ManualClock clock;
    MainQueue main{clock};
    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    ReceiverMachine machine;
    bool wifi = false;
    std::vector<std::string> righe;
};

TEST_F(PortaCondivisaTest, TheArrivalIsReadOnlyWhenTheSystemToldItWhole) {
    EXPECT_FALSE(PortaCondivisa::arrivo(Ricevuto(std::nullopt).m)) << "no IP_PKTINFO";
    EXPECT_FALSE(PortaCondivisa::arrivo(Ricevuto(lo, true).m)) << "control data cut";
    const auto arrivo = PortaCondivisa::arrivo(Ricevuto(lo).m);
    ASSERT_TRUE(arrivo);
    EXPECT_EQ(arrivo->interfaccia, lo);
    EXPECT_EQ(arrivo->chiamato, htonl(0x7F000001));
}

TEST_F(PortaCondivisaTest, WhileWiFiIsClosedAnArrivalThatCannotBeToldIsDropped) {
    ASSERT_NE(lo, 0u);
    struct Caso {
        const char* nome;
        std::optional<PortaCondivisa::Arrivo> arrivo;
    };
    const Caso casi[] = {
        {"no arrival told", std::nullopt},
        {"index 0", PortaCondivisa::Arrivo{0, 0}},
        {"an index no interface has", PortaCondivisa::Arrivo{0x7FFFFFF0u, 0}},
        {"an interface the system list does not hold", PortaCondivisa::Arrivo{lo, 0}},
    };
    for (const bool chiuso : {true, false}) {
        wifi = !chiuso;
        PortaCondivisa p(ambiente());
        p.avvia();
        for (const auto& c : casi) {
            SCOPED_TRACE(std::string(c.nome) + (chiuso ? ", Wi-Fi closed" : ", Wi-Fi open"));
            EXPECT_EQ(p.respinto(c.arrivo), chiuso);
        }
        EXPECT_EQ(p.respinti(), chiuso ? 4u : 0u);
    }
    EXPECT_EQ(righeCon("🔒 Wi-Fi non permesso: datagramma da un'interfaccia che non riconosco"), 1u)
        << "once per start";
}

// An interface that could not be told is not taken for a cable: once the
// system lists it, its kind decides, without waiting for the next reading.
TEST_F(PortaCondivisaTest, AnInterfaceThatCouldNotBeToldIsAskedAgain) {
    ASSERT_NE(lo, 0u);
    struct Caso {
        const char* nome;
        InterfaceFixture::Link link;
        bool respinto;
    };
    for (const Caso& c : {Caso{"listed as Wi-Fi", InterfaceFixture::wireless("lo"), true},
                         Caso{"listed as a cable", InterfaceFixture::hardware("lo", "e1000e"), false}}) {
        SCOPED_TRACE(c.nome);
        InterfaceFixture sistema;
        sistema.link(InterfaceFixture::hardware("eth7", "e1000e"));
        info.emplace(sistema.info());
        machine.interfaces = &*info;
        righe.clear();
        PortaCondivisa p(ambiente());
        p.avvia();
        EXPECT_TRUE(p.respinto(PortaCondivisa::Arrivo{lo, htonl(0x7F000001)}));
        sistema.link(c.link);
        EXPECT_EQ(p.respinto(PortaCondivisa::Arrivo{lo, htonl(0x7F000001)}), c.respinto);
        EXPECT_EQ(p.respinto(PortaCondivisa::Arrivo{lo, htonl(0x7F000001)}), c.respinto);
        EXPECT_EQ(righeCon("un Mac ha provato a collegarsi via Wi-Fi (127.0.0.1) — respinto"), c.respinto ? 1u : 0u);
    }
}

// Each start reports each kind of refusal once, with the reason of the moment.
TEST_F(PortaCondivisaTest, EachStartReportsOnce) {
    fixture.link(InterfaceFixture::wireless("lo"));
    bool lockdown = false;
    machine.lockdown = [&] { return lockdown; };
    PortaCondivisa p(ambiente());
    p.avvia();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(p.respinto(PortaCondivisa::Arrivo{lo, htonl(0x7F000001)}));
        EXPECT_TRUE(p.respinto(std::nullopt));
    }
    EXPECT_EQ(righe.size(), 2u);
    EXPECT_EQ(righeCon("🔒 Wi-Fi non permesso: un Mac ha provato a collegarsi via Wi-Fi (127.0.0.1) — respinto"), 1u);
    EXPECT_EQ(righeCon("🔒 Wi-Fi non permesso: datagramma da un'interfaccia che non riconosco — respinto finché il "
                       "Wi-Fi è chiuso"),
              1u);

    p.ferma();
    lockdown = true;
    p.avvia();
    EXPECT_TRUE(p.respinto(PortaCondivisa::Arrivo{lo, htonl(0x7F000001)}));
    EXPECT_TRUE(p.respinto(PortaCondivisa::Arrivo{0, 0}));
    EXPECT_EQ(righeCon("🔒 Modalità Lockdown: un Mac ha provato a collegarsi via Wi-Fi (127.0.0.1) — respinto"), 1u);
    EXPECT_EQ(righeCon("🔒 Modalità Lockdown: datagramma da un'interfaccia che non riconosco (indice 0)"), 1u);
    EXPECT_EQ(p.respinti(), 8u);
}

} // namespace
} // namespace orvanto
