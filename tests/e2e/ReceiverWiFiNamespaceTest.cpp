// The Wi-Fi exclusion between two network namespaces joined by two veth
// cables: the receiver's fixture calls one an Ethernet link and the other
// Wi-Fi. The receiver runs in its namespace as a process of its own
// (ip netns exec, which shows it its own interfaces). A datagram aimed at the
// Ethernet address but routed over the "Wi-Fi" cable must not reach it while
// Wi-Fi is closed; one aimed at the Wi-Fi address lands in the sink. Every
// datagram is accounted for (handed on, refused by the receiver, or drained
// by the sink) before anything is judged absent. The session's sound gets the
// same treatment on its own port, as the receiver's audio controller builds
// it: sealed packets routed over the Wi-Fi cable or of an arrival the fixture
// cannot name are dropped before they are opened, and another user cannot
// take the port once it is ours.

#include "audio/AudioDelRicevitore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/log/Log.hpp"
#include "receiver/pipeline/PozzoWiFi.hpp"
#include "receiver/pipeline/ReceiverConfig.hpp"
#include "receiver/pipeline/RiproduzioneSullaPorta.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"
#include "support/AltroUtente.hpp"
#include "support/ChildProcess.hpp"
#include "support/MittenteAudio.hpp"
#include "support/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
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
constexpr std::uint16_t audioPort = AudioDelRicevitore::portaPreferita;

Crypto::SymmetricKey audioKey() {
    Crypto::SymmetricKey key;
    key.fill(0x5a);
    return key;
}

sockaddr_in endpoint(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// Runs `answer` on the main queue for each byte the test writes, until it
// closes the pipe.
void serveCommands(MainQueue& main, const std::function<void(char)>& answer) {
    std::atomic<bool> closed{false};
    std::thread watcher([&] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) main.async([&answer, byte] { answer(byte); });
        closed = true;
        main.async([] {});
    });
    main.runUntil([&] { return closed.load(); }, 60s);
    watcher.join();
}

void ready() {
    std::printf("@@READY\n");
    std::fflush(stdout);
}

// ---- The receiver's process, inside its namespace --------------------------

// The receiver's machine as its fixture tells it: one cable end an Ethernet
// link, the other Wi-Fi.
struct ReceiverSide {
    ReceiverSide() {
        const std::string cable = std::getenv("ORVANTO_E2E_CABLE");
        const std::string wifi = std::getenv("ORVANTO_E2E_WIFI");
        fixture.link(InterfaceFixture::hardware(cable, "e1000e"));
        fixture.link(InterfaceFixture::wireless(wifi));
        fixture.address(cable, cableAddress);
        fixture.address(wifi, wifiAddress);
        info.emplace(fixture.info());
        machine.interfaces = &*info;
    }
    ReceiverSide(const ReceiverSide&) = delete;
    ReceiverSide& operator=(const ReceiverSide&) = delete;

    // The interfaces read the fixture's tree while they live.
    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    ReceiverMachine machine;
};

void runReceiver() {
    isolateSettings();
    const ReceiverSide side;
    const ReceiverMachine& machine = side.machine;

    MainQueue main;
    auto receiver = UDPReceiver::create({nullptr, &main, machine, {}});
    receiver->start("0.0.0.0", ReceiverConfig::listenPort(), [](std::span<const std::uint8_t> datagram) {
        std::printf("@@GOT %c\n", static_cast<char>(datagram[0]));
        std::fflush(stdout);
    });
    PozzoWiFi sink({&main, machine});
    sink.log = [](const std::string& line) { Log::line("PozzoWiFi", line); };
    sink.avvia(ReceiverConfig::listenPort());
    ready();

    // Each byte asks what the receiver refused and the sink drained so far.
    serveCommands(main, [&](char) {
        std::printf("@@COUNTS %llu %llu\n", static_cast<unsigned long long>(receiver->wifiDropped()),
                    static_cast<unsigned long long>(sink.scartati()));
        std::fflush(stdout);
    });
    sink.ferma();
    receiver->stop();
}

// The session's sound as the receiver engine builds it: the controller, the
// player sharing the audio port and the Wi-Fi sink beside it. Byte 'r'
// restarts it; any other asks for its counters, then for the datagrams that
// the other user's sockets got.
void runAudioReceiver() {
    isolateSettings();
    const ReceiverSide side;
    const ReceiverMachine& machine = side.machine;

    MainQueue main;
    const auto log = [](const std::string& line) { Log::line("Audio", line); };
    std::shared_ptr<RiproduzioneSullaPorta> player;
    PozzoWiFi* sink = nullptr;
    AmbienteAudioRicevitore ambiente;
    ambiente.creaRiproduzione = [&](const Crypto::SymmetricKey& key) -> std::shared_ptr<RiproduzionePerSessione> {
        return player = RiproduzioneSullaPorta::crea(key, {&main, machine, log});
    };
    ambiente.creaPozzo = [&]() -> std::unique_ptr<PozzoPerAudio> {
        auto made = std::make_unique<PozzoWiFi>(PozzoWiFi::Ambiente{&main, machine});
        sink = made.get();
        return made;
    };
    ambiente.principale = &main;
    auto audio = std::make_shared<AudioDelRicevitore>(audioKey(), std::move(ambiente), log);
    EXPECT_EQ(audio->avvia(), audioPort);

    // Taken after the start, as a process of another user would try.
    AltroUtente other({endpoint("0.0.0.0", audioPort), endpoint(cableAddress, audioPort),
                       endpoint(wifiAddress, audioPort), endpoint("127.0.0.1", audioPort)});
    for (const auto& attempt : other.tentativi())
        EXPECT_EQ(attempt.errore, EADDRINUSE) << "another user bound " << attempt.descrizione();
    ready();

    serveCommands(main, [&](char command) {
        if (command == 'r') {
            audio->ferma();
            audio->avvia();
            ready();
            return;
        }
        const auto c = player->conti();
        std::printf("@@COUNTS %lld %lld %lld %llu %llu %d\n", static_cast<long long>(c.validi),
                    static_cast<long long>(c.rifiutati), static_cast<long long>(c.ripetuti),
                    static_cast<unsigned long long>(player->respinti()),
                    static_cast<unsigned long long>(sink ? sink->scartati() : 0), other.ricevuti());
        std::fflush(stdout);
    });
    audio->ferma();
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
        const char datagram[] = {marker, 'x', 'y'};
        sendBytes(std::as_bytes(std::span(datagram)), to, ReceiverConfig::listenPort(), device);
    }
    void sendBytes(std::span<const std::byte> datagram, const char* to, std::uint16_t port,
                   const std::string& device = {}, const std::string& from = {}) {
        inNetworkNamespace(from.empty() ? a : from, [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (!device.empty()) ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), device.size());
            const sockaddr_in target = endpoint(to, port);
            EXPECT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                               sizeof target),
                      static_cast<ssize_t>(datagram.size()));
            ::close(fd);
        });
    }

    // This test again, in the listener's namespace, as the receiver.
    ChildProcess startReceiver(bool wifiAllowed, std::vector<std::string> environment = {}) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        environment.insert(environment.end(), {"ORVANTO_E2E_RECEIVER=1", "ORVANTO_E2E_CABLE=" + cableB,
                                               "ORVANTO_E2E_WIFI=" + wifiB,
                                               std::string("ORVANTO_ALLOW_WIFI=") + (wifiAllowed ? "1" : "0"),
                                               "ORVANTO_LOCKDOWN=0"});
        return spawnChild({"ip", "netns", "exec", b, ownExecutable(),
                           std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                          std::move(environment), true, true);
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

// The numbers of the process's next "@@COUNTS" line, asked for now; none
// when it does not answer.
std::optional<std::vector<unsigned long long>> counts(const ChildProcess& child, std::string& output) {
    const auto from = output.size();
    const char ask = '?';
    if (::write(child.input, &ask, 1) != 1 || !readUntil(child.output, output, "@@COUNTS", 5s, from)) return std::nullopt;
    const auto at = output.find("@@COUNTS", from);
    if (!readUntil(child.output, output, "\n", 5s, at)) return std::nullopt;
    std::istringstream line(output.substr(at + 8, output.find('\n', at) - at - 8));
    std::vector<unsigned long long> numbers;
    for (unsigned long long n; line >> n;) numbers.push_back(n);
    return numbers;
}

// Asks for the counters until their first `sum` entries, and what
// `elsewhere` counts, add up to `total`.
std::optional<std::vector<unsigned long long>> accountedFor(
    const ChildProcess& child, std::string& output, std::size_t sum, unsigned long long total,
    const std::function<unsigned long long()>& elsewhere = [] { return 0ull; }) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const auto numbers = counts(child, output);
        if (!numbers || numbers->size() < sum) return std::nullopt;
        if (std::accumulate(numbers->begin(), numbers->begin() + static_cast<std::ptrdiff_t>(sum), elsewhere()) == total)
            return numbers;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

TEST_P(ReceiverWiFiNamespace, WiFiArrivalsFollowThePolicy) {
    if (std::getenv("ORVANTO_E2E_RECEIVER")) return runReceiver();
    const bool wifiAllowed = GetParam();
    ChildProcess child = startReceiver(wifiAllowed);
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
        accounted = accountedFor(child, output, 2, 5, [&] { return occurrences(output, "@@GOT "); }).has_value();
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

TEST_P(ReceiverWiFiNamespace, SoundArrivalsFollowThePolicy) {
    if (std::getenv("ORVANTO_E2E_RECEIVER")) return runAudioReceiver();
    const bool wifiAllowed = GetParam();
    // No sound server: the player only retries; what is judged here is the network.
    ChildProcess child = startReceiver(wifiAllowed, {"PULSE_SERVER=unix:/nonexistent/orvanto-prova"});
    ASSERT_GE(child.pid, 0);
    const auto packet = [](std::uint64_t counter) { return audioDiProva::Mittente::sigilla(counter, audioKey()); };
    const auto sendPacket = [&](std::uint64_t counter, const char* to, const std::string& device = {},
                                const std::string& from = {}) {
        const auto sealed = packet(counter);
        sendBytes(std::as_bytes(std::span(sealed)), to, audioPort, device, from);
    };
    // Counters: good, refused, replayed, dropped for their arrival, drained
    // by the sink, got by the other user.
    using Counts = std::vector<unsigned long long>;
    const auto total = [](const Counts& c) { return std::accumulate(c.begin(), c.begin() + 5, 0ull); };
    const Counts firstExpected = wifiAllowed ? Counts{5, 1, 0, 0, 0, 0} : Counts{1, 0, 0, 4, 1, 0};
    // The restart makes a new sink, which counts from zero.
    const Counts secondExpected = wifiAllowed ? Counts{8, 1, 0, 0, 0, 0} : Counts{1, 0, 0, 6, 1, 0};

    std::string output;
    const bool ready = readUntil(child.output, output, "@@READY", 20s);
    std::optional<Counts> first, second;
    if (ready) {
        sendPacket(1, cableAddress);                   // over the Wi-Fi cable
        sendPacket(2, cableAddress);
        auto forged = packet(3);
        forged.back() ^= 1;
        sendBytes(std::as_bytes(std::span(forged)), cableAddress, audioPort);
        sendPacket(4, wifiAddress);                    // to the Wi-Fi address
        sendPacket(5, "127.0.0.1", {}, b);             // on an interface the fixture does not name
        sendPacket(6, cableAddress, cableA);           // over the cable
        first = accountedFor(child, output, 5, total(firstExpected));

        const auto from = output.size();
        const char restart = 'r';
        if (first && ::write(child.input, &restart, 1) == 1 && readUntil(child.output, output, "@@READY", 10s, from)) {
            sendPacket(7, cableAddress);
            sendPacket(8, "127.0.0.1", {}, b);
            sendPacket(9, wifiAddress);
            second = accountedFor(child, output, 5, total(secondExpected));
        }
    }
    ::close(child.input);
    output += readToEnd(child.output);
    ASSERT_EQ(waitForChild(child.pid), 0) << output;
    ASSERT_TRUE(ready) << output;
    ASSERT_TRUE(first) << output;
    EXPECT_EQ(*first, firstExpected) << output;
    ASSERT_TRUE(second) << output;
    EXPECT_EQ(*second, secondExpected) << output;

    const auto count = [&](const std::string& text) { return occurrences(output, text); };
    if (wifiAllowed) {
        EXPECT_EQ(count("respinto"), 0u) << output;
        return;
    }
    // Once per start each.
    EXPECT_EQ(count("[Audio] 🔒 Wi-Fi non permesso: un Mac ha provato a collegarsi via Wi-Fi (10.77.1.2) — respinto"), 2u)
        << output;
    EXPECT_EQ(count("[Audio] 🔒 Wi-Fi non permesso: datagramma da un'interfaccia che non riconosco (indice 1) — "
                    "respinto finché il Wi-Fi è chiuso"),
              2u)
        << output;
    EXPECT_EQ(count("[Audio] 🔒 Wi-Fi non permesso: un Mac ha provato a collegarsi via Wi-Fi (10.77.2.2) — respinto"), 2u)
        << output;
}

INSTANTIATE_TEST_SUITE_P(Policy, ReceiverWiFiNamespace, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WiFiAllowed" : "WiFiForbidden"); });

} // namespace
} // namespace orvanto
