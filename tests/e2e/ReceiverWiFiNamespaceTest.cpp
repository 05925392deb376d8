// The Wi-Fi exclusion between two network namespaces joined by two veth
// cables: the receiver's fixture calls one an Ethernet link and the other
// Wi-Fi. The receiver runs in its namespace as a process of its own
// (ip netns exec, which shows it its own interfaces). A datagram aimed at the
// Ethernet address but routed over the "Wi-Fi" cable must not reach it while
// Wi-Fi is closed; one aimed at the Wi-Fi address lands in the sink. Every
// datagram is accounted for (handed on, refused by the receiver, or drained
// by the sink) before anything is judged absent.

#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/log/Log.hpp"
#include "receiver/PozzoWiFi.hpp"
#include "receiver/ReceiverConfig.hpp"
#include "receiver/UDPReceiver.hpp"
#include "support/ChildProcess.hpp"
#include "support/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr const char* cableAddress = "10.77.1.2";
constexpr const char* wifiAddress = "10.77.2.2";

// ---- The receiver's process, inside its namespace --------------------------

void runReceiver() {
    isolateSettings();
    const std::string cable = std::getenv("ORVANTO_E2E_CABLE");
    const std::string wifi = std::getenv("ORVANTO_E2E_WIFI");
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware(cable, "e1000e"));
    fixture.link(InterfaceFixture::wireless(wifi));
    fixture.address(cable, cableAddress);
    fixture.address(wifi, wifiAddress);
    const InterfaceInfo info = fixture.info();
    ReceiverMachine machine;
    machine.interfaces = &info;

    MainQueue main;
    auto receiver = UDPReceiver::create({nullptr, &main, machine, {}});
    receiver->start("0.0.0.0", ReceiverConfig::listenPort(), [](std::span<const std::uint8_t> datagram) {
        std::printf("@@GOT %c\n", static_cast<char>(datagram[0]));
        std::fflush(stdout);
    });
    PozzoWiFi sink({&main, machine});
    sink.log = [](const std::string& line) { Log::line("PozzoWiFi", line); };
    sink.avvia(ReceiverConfig::listenPort());
    std::printf("@@READY\n");
    std::fflush(stdout);

    // Each byte asks what the receiver refused and the sink drained so far.
    std::atomic<bool> closed{false};
    std::thread watcher([&] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0)
            main.async([&] {
                std::printf("@@COUNTS %llu %llu\n", static_cast<unsigned long long>(receiver->wifiDropped()),
                            static_cast<unsigned long long>(sink.scartati()));
                std::fflush(stdout);
            });
        closed = true;
        main.async([] {});
    });
    main.runUntil([&] { return closed.load(); }, 60s);
    watcher.join();
    sink.ferma();
    receiver->stop();
}

// ---- The test, outside ------------------------------------------------------

class ReceiverWiFiNamespace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (std::getenv("ORVANTO_E2E_RECEIVER")) return;
        cables.emplace(77);
        if (!cables->skipReason.empty()) GTEST_SKIP() << cables->skipReason;
        a = cables->caller, b = cables->listener;
        cableA = cables->cableCaller, cableB = cables->cableListener;
        wifiA = cables->wifiCaller, wifiB = cables->wifiListener;
    }

    void TearDown() override { cables.reset(); }

    // One datagram from the sender's namespace, optionally kept on one link.
    void send(char marker, const char* to, const std::string& device = {}) {
        inNetworkNamespace(a, [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (!device.empty()) ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), device.size());
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(ReceiverConfig::listenPort());
            ::inet_pton(AF_INET, to, &target.sin_addr);
            const char datagram[] = {marker, 'x', 'y'};
            EXPECT_EQ(::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&target), sizeof target), 3);
            ::close(fd);
        });
    }

    std::optional<TwoCables> cables;
    std::string a, b, cableA, cableB, wifiA, wifiB;
};

// Reads until `marker` shows after `from` (true) or the time is up.
bool readUntil(int fd, std::string& output, const std::string& marker, std::chrono::seconds limit,
               std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output.find(marker, from) == std::string::npos) {
        pollfd entry{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > end || ::poll(&entry, 1, 100) < 0) return false;
        if (!(entry.revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return output.find(marker, from) != std::string::npos;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t occurrences(const std::string& output, const std::string& text) {
    std::size_t n = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
}

// What the receiver's process refused over Wi-Fi and its sink drained, as it
// answers now; none when it does not answer.
std::optional<std::pair<unsigned, unsigned>> refused(const ChildProcess& child, std::string& output) {
    const auto from = output.size();
    const char ask = '?';
    if (::write(child.input, &ask, 1) != 1 || !readUntil(child.output, output, "@@COUNTS", 5s, from)) return std::nullopt;
    const auto at = output.find("@@COUNTS", from);
    unsigned receiver = 0, sink = 0;
    if (!readUntil(child.output, output, "\n", 5s, at) ||
        std::sscanf(output.c_str() + at, "@@COUNTS %u %u", &receiver, &sink) != 2)
        return std::nullopt;
    return std::pair{receiver, sink};
}

TEST_P(ReceiverWiFiNamespace, WiFiArrivalsFollowThePolicy) {
    if (std::getenv("ORVANTO_E2E_RECEIVER")) return runReceiver();
    const bool wifiAllowed = GetParam();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildProcess child = spawnChild(
        {"ip", "netns", "exec", b, ownExecutable(),
         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        {"ORVANTO_E2E_RECEIVER=1", "ORVANTO_E2E_CABLE=" + cableB, "ORVANTO_E2E_WIFI=" + wifiB,
         std::string("ORVANTO_ALLOW_WIFI=") + (wifiAllowed ? "1" : "0"), "ORVANTO_LOCKDOWN=0"},
        true, true);
    ASSERT_GE(child.pid, 0);
    std::string output;
    const bool ready = readUntil(child.output, output, "@@READY", 20s);
    bool accounted = false;
    if (ready) {
        send('E', cableAddress);              // over the Wi-Fi cable
        send('E', cableAddress);
        send('W', wifiAddress);               // to the Wi-Fi address
        send('W', wifiAddress);
        send('C', cableAddress, cableA);      // over the cable
        // All five accounted for: handed on, or refused on the way.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            const auto counts = refused(child, output);
            if (!counts) break;
            if (occurrences(output, "@@GOT ") + counts->first + counts->second == 5) {
                accounted = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ::close(child.input);
    output += readToEnd(child.output);
    ASSERT_EQ(waitForChild(child.pid), 0) << output;
    ASSERT_TRUE(ready) << output;
    ASSERT_TRUE(accounted) << output;

    const auto count = [&](const std::string& text) { return occurrences(output, text); };
    EXPECT_EQ(count("@@GOT C"), 1u) << output;
    if (wifiAllowed) {
        EXPECT_EQ(count("@@GOT E"), 2u) << output;
        EXPECT_EQ(count("@@GOT W"), 2u) << output;
        EXPECT_EQ(count("respinto"), 0u) << output;
        EXPECT_EQ(count("è chiuso"), 0u) << output;
    } else {
        EXPECT_EQ(count("@@GOT E"), 0u) << output;
        EXPECT_EQ(count("@@GOT W"), 0u) << output;
        EXPECT_EQ(count("[UDPReceiver] 🔒 Wi-Fi non permesso: un Mac ha provato a collegarsi via Wi-Fi (10.77.1.2) — respinto"),
                  1u)
            << output;
        EXPECT_EQ(count("[PozzoWiFi] 🔒 Wi-Fi non permesso: il Wi-Fi 10.77.2.2:5000 è chiuso"), 1u) << output;
        EXPECT_EQ(count("[PozzoWiFi] 🔒 Wi-Fi non permesso: un Mac ha provato a collegarsi via Wi-Fi (10.77.2.2) — respinto"),
                  1u)
            << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Policy, ReceiverWiFiNamespace, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WiFiAllowed" : "WiFiForbidden"); });

} // namespace
} // namespace orvanto
