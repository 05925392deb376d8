// A routing error from the kernel itself: the sender's bound address is
// removed from its interface, inside a network namespace that the test makes
// and removes. Skipped where namespaces cannot be made.

#include "sender/pipeline/UDPSender.hpp"

#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/CapturedLog.hpp"
#include "support/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class UDPSenderNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({}, {});
        if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (ip({"-V"}) != 0) GTEST_SKIP() << "the ip tool (iproute2) is not installed";
        spazio = "orvanto-udp-" + std::to_string(::getpid());
        if (ip({"netns", "add", spazio}) != 0) {
            spazio.clear();
            GTEST_SKIP() << "cannot create a network namespace here";
        }
        const std::vector<std::vector<std::string>> passi = {
            {"-n", spazio, "link", "add", "vA", "type", "veth", "peer", "name", "vB"},
            {"-n", spazio, "addr", "add", "10.98.0.1/24", "dev", "vA"},
            {"-n", spazio, "addr", "add", "10.98.0.2/24", "dev", "vB"},
            {"-n", spazio, "link", "set", "lo", "up"},
            {"-n", spazio, "link", "set", "vA", "up"},
            {"-n", spazio, "link", "set", "vB", "up"},
        };
        for (const auto& passo : passi)
            if (ip(passo) != 0) GTEST_SKIP() << "cannot set up the veth pair in the namespace";
    }
    void TearDown() override {
        if (!spazio.empty()) ip({"netns", "del", spazio});
    }

    std::string spazio;
};

TEST_F(UDPSenderNamespaceTest, RemovedSourceAddressGivesTheDatagramUp) {
    MainQueue main;
    auto sender = UDPSender::create({nullptr, &main, {}, nullptr});
    std::atomic<std::uint64_t> rotte{0};
    sender->onRouteUnreachable = [&](std::uint64_t n) { rotte = n; };
    CapturedLog log;
    inNetworkNamespace(spazio, [&] { sender->open("10.98.0.1", "10.98.0.2", 5000); });

    const auto battito = PacketHeader::keepalive();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rotte, 0u);

    ASSERT_EQ(ip({"-n", spazio, "addr", "del", "10.98.0.1/24", "dev", "vA"}), 0);
    sender->sendHeartbeat({battito.begin(), battito.end()});
    EXPECT_TRUE(prova::aspetta([&] { return rotte == 1; }));
    sender->sendHeartbeat({battito.begin(), battito.end()});
    EXPECT_TRUE(prova::aspetta([&] { return rotte == 2; }));
    sender->stop();

    std::size_t percorso = 0;
    for (const auto& riga : log.lines()) percorso += riga.find("Percorso di rete non disponibile") != std::string::npos;
    EXPECT_EQ(percorso, 1u);
}

} // namespace
} // namespace orvanto
