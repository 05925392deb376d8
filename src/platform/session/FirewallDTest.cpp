// firewalld's answers read over a private bus from a test service.

#include "platform/session/FirewallD.hpp"

#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <string>

namespace orvanto {
namespace {

// firewalld's default zone "public" with the ports of `aperte`.
class TestFirewallD {
public:
    explicit TestFirewallD(std::string aperte) : aperte_(std::move(aperte)) {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, "/org/fedoraproject/FirewallD1", "org.fedoraproject.FirewallD1",
                                     main(), this);
            sd_bus_add_object_vtable(bus, nullptr, "/org/fedoraproject/FirewallD1",
                                     "org.fedoraproject.FirewallD1.zone", zone(), this);
            running_ = sd_bus_request_name(bus, "org.fedoraproject.FirewallD1", 0) >= 0;
        });
    }
    bool running() const { return running_; }

private:
    static int defaultZone(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "s", "public");
    }
    static int queryPort(sd_bus_message* call, void* userdata, sd_bus_error*) {
        const char* zona = nullptr;
        const char* porta = nullptr;
        const char* protocollo = nullptr;
        sd_bus_message_read(call, "sss", &zona, &porta, &protocollo);
        const auto& aperte = static_cast<TestFirewallD*>(userdata)->aperte_;
        const bool si = std::string(zona) == "public" && aperte.find(std::string(porta) + "/" + protocollo) != std::string::npos;
        return sd_bus_reply_method_return(call, "b", si ? 1 : 0);
    }
    static const sd_bus_vtable* main() {
        static const sd_bus_vtable t[] = {SD_BUS_VTABLE_START(0),
                                          SD_BUS_METHOD("getDefaultZone", "", "s", &defaultZone, 0),
                                          SD_BUS_VTABLE_END};
        return t;
    }
    static const sd_bus_vtable* zone() {
        static const sd_bus_vtable t[] = {SD_BUS_VTABLE_START(0),
                                          SD_BUS_METHOD("queryPort", "sss", "b", &queryPort, 0), SD_BUS_VTABLE_END};
        return t;
    }

    std::string aperte_;
    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::system);
    bool running_ = false;
};

TEST(FirewallD, RunningOrNotAndWhatItsDefaultZoneOpens) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    auto connection = BusConnection::open(BusConnection::Kind::system);
    EXPECT_EQ(FirewallD::portaUdp(*connection, 5000), FirewallD::Porta::nonAttivo);
    {
        TestFirewallD firewalld("5000/udp 22/tcp");
        ASSERT_TRUE(firewalld.running());
        EXPECT_EQ(FirewallD::portaUdp(*connection, 5000), FirewallD::Porta::ammessa);
    }
    TestFirewallD chiuso("5000/tcp");
    ASSERT_TRUE(chiuso.running());
    EXPECT_EQ(FirewallD::portaUdp(*connection, 5000), FirewallD::Porta::respinta);
}

TEST(FirewallD, NoBusNoAnswer) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-system", 1);
    auto connection = BusConnection::open(BusConnection::Kind::system);
    EXPECT_EQ(FirewallD::portaUdp(*connection, 5000), std::nullopt);
}

} // namespace
} // namespace orvanto
