#include "receiver/pipeline/PozzoWiFi.hpp"

#include "foundation/Lockdown.hpp"
#include "foundation/PreferencesStore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/AltroUtente.hpp"
#include "support/OwnNetwork.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using prova::aspetta;
using prova::PeerUDP;

// A machine whose Wi-Fi interface holds a loopback address, which the test
// may change; the receiver listens on every address of the port beside it.
class PozzoWiFiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_LOCKDOWN", "ORVANTO_ALLOW_WIFI"}, {"lockdown.attivo", "network.allowWiFi"});
        fixture.link(InterfaceFixture::wireless("wlan7"));
        fixture.link(InterfaceFixture::hardware("eth7", "e1000e"));
        info.emplace(fixture.root() / "class-net",
                     [this]() -> std::optional<std::vector<InterfaceInfo::Address>> {
                         std::lock_guard guard(mutex);
                         return addresses;
                     },
                     InterfaceInfo::MtuSource{});
        setWiFiAddress("127.0.0.2");
        machine.interfaces = &*info;
    }
    void TearDown() override { Lockdown::imposta(false); }

    void setWiFiAddress(std::optional<std::string> address, unsigned flags = IFF_UP | IFF_RUNNING) {
        std::lock_guard guard(mutex);
        addresses = {{"eth7", IFF_UP | IFF_RUNNING, "10.99.0.1"}, {"wlan7", flags, std::move(address)}};
    }

    std::unique_ptr<PozzoWiFi> sink() {
        auto made = std::make_unique<PozzoWiFi>(PozzoWiFi::Ambiente{&main, machine});
        made->log = [this](const std::string& line) {
            std::lock_guard guard(mutex);
            lines.push_back(line);
        };
        return made;
    }
    // The receiver of the stream on every address of a port, a free one by default.
    std::uint16_t listen(std::uint16_t port = 0) {
        receiver->start("0.0.0.0", port, [this](std::span<const std::uint8_t>) { ++received; });
        return receiver->port();
    }
    std::size_t linesWith(const std::string& text) {
        std::lock_guard guard(mutex);
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // Sends to the address and tells who took it: "receiver", "sink" or
    // "nobody" when neither did within the time.
    std::string takenBy(PeerUDP& peer, const std::string& address, std::uint16_t port, const PozzoWiFi& sink) {
        const int before = received;
        const auto drained = sink.scartati();
        peer.invia(PacketHeader::keepalive(), prova::indirizzo(address, port));
        aspetta([&] { return received > before || sink.scartati() > drained; });
        return received > before ? "receiver" : sink.scartati() > drained ? "sink" : "nobody";
    }
    void drain() { main.runUntil([] { return false; }, 50ms); }

    ManualClock clock;
    MainQueue main{clock};
    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    ReceiverMachine machine;
    std::shared_ptr<UDPReceiver> receiver = UDPReceiver::create({&clock, &main, {}, {}});
    std::atomic<int> received{0};
    std::mutex mutex;
    std::optional<std::vector<InterfaceInfo::Address>> addresses;
    std::vector<std::string> lines;
};

TEST_F(PozzoWiFiTest, WiFiAllowedAndLockdownOffLeavesWiFiOpen) {
    const auto port = listen();
    auto pozzo = sink();
    pozzo->avvia(port);
    EXPECT_FALSE(pozzo->legatoA());
    EXPECT_EQ(PozzoWiFi::wifiPermesso(), true);
    PeerUDP peer("127.0.0.1");
    EXPECT_EQ(takenBy(peer, "127.0.0.2", port, *pozzo), "receiver");
    EXPECT_TRUE(lines.empty());
}

TEST_F(PozzoWiFiTest, LockdownClosesWiFiAtOnceAndOpensItAgain) {
    const auto port = listen();
    auto pozzo = sink();
    pozzo->avvia(port);
    Lockdown::imposta(true);
    drain();
    EXPECT_EQ(pozzo->legatoA(), "127.0.0.2");
    EXPECT_EQ(linesWith("🔒 Modalità Lockdown: il Wi-Fi 127.0.0.2:" + std::to_string(port) +
                        " è chiuso — il Receiver risponde solo via cavo"),
              1u);
    EXPECT_EQ(PozzoWiFi::wifiPermesso(), false);

    // What is aimed at the Wi-Fi address drains in the sink, reported once;
    // the cable address still reaches the receiver.
    PeerUDP peer("127.0.0.1");
    EXPECT_EQ(takenBy(peer, "127.0.0.2", port, *pozzo), "sink");
    EXPECT_EQ(takenBy(peer, "127.0.0.2", port, *pozzo), "sink");
    drain();
    EXPECT_EQ(linesWith("🔒 Modalità Lockdown: un Mac ha provato a collegarsi via Wi-Fi (127.0.0.2) — respinto"), 1u);
    EXPECT_EQ(takenBy(peer, "127.0.0.1", port, *pozzo), "receiver");

    Lockdown::imposta(false);
    drain();
    EXPECT_FALSE(pozzo->legatoA());
    EXPECT_EQ(takenBy(peer, "127.0.0.2", port, *pozzo), "receiver");

    // A new binding reports again.
    Lockdown::imposta(true);
    drain();
    EXPECT_EQ(takenBy(peer, "127.0.0.2", port, *pozzo), "sink");
    drain();
    EXPECT_EQ(linesWith("respinto"), 2u);
}

TEST_F(PozzoWiFiTest, WiFiNotAllowedFollowsTheAddressWithinTenSeconds) {
    PreferencesStore::setBool(false, "network.allowWiFi");
    const auto port = listen();
    auto pozzo = sink();
    pozzo->avvia(port);
    EXPECT_EQ(pozzo->legatoA(), "127.0.0.2");
    EXPECT_EQ(linesWith("🔒 Wi-Fi non permesso: il Wi-Fi 127.0.0.2:" + std::to_string(port) + " è chiuso"), 1u);

    setWiFiAddress("127.0.0.3");
    clock.advance(9s);
    drain();
    EXPECT_EQ(pozzo->legatoA(), "127.0.0.2");
    clock.advance(1s);
    drain();
    EXPECT_EQ(pozzo->legatoA(), "127.0.0.3");
    PeerUDP peer("127.0.0.1");
    EXPECT_EQ(takenBy(peer, "127.0.0.2", port, *pozzo), "receiver");
    EXPECT_EQ(takenBy(peer, "127.0.0.3", port, *pozzo), "sink");

    // No active Wi-Fi with an address: nothing to close.
    setWiFiAddress("127.0.0.3", IFF_UP);
    clock.advance(10s);
    drain();
    EXPECT_FALSE(pozzo->legatoA());
    setWiFiAddress(std::nullopt);
    clock.advance(10s);
    drain();
    EXPECT_FALSE(pozzo->legatoA());

    // The allowance alone changes at the next evaluation too.
    setWiFiAddress("127.0.0.2");
    PreferencesStore::setBool(true, "network.allowWiFi");
    clock.advance(10s);
    drain();
    EXPECT_FALSE(pozzo->legatoA());

    pozzo->ferma();
    PreferencesStore::setBool(false, "network.allowWiFi");
    clock.advance(10s);
    drain();
    EXPECT_FALSE(pozzo->legatoA()) << "a stopped sink no longer watches";
}

TEST_F(PozzoWiFiTest, TwoSinksOnTwoPortsCoexist) {
    PreferencesStore::setBool(false, "network.allowWiFi");
    const auto video = listen();
    auto audioReceiver = UDPReceiver::create({&clock, &main, {}, {}});
    std::atomic<int> audioReceived{0};
    audioReceiver->start("0.0.0.0", 0, [&](std::span<const std::uint8_t>) { ++audioReceived; });
    auto forVideo = sink();
    auto forAudio = sink();
    PozzoPerAudio& audio = *forAudio;
    forVideo->avvia(video);
    audio.avvia(audioReceiver->port());
    EXPECT_EQ(forVideo->legatoA(), "127.0.0.2");
    EXPECT_EQ(forAudio->legatoA(), "127.0.0.2");
    PeerUDP peer("127.0.0.1");
    EXPECT_EQ(takenBy(peer, "127.0.0.2", video, *forVideo), "sink");
    peer.invia(PacketHeader::keepalive(), prova::indirizzo("127.0.0.2", audioReceiver->port()));
    ASSERT_TRUE(aspetta([&] { return forAudio->scartati() == 1; }));
    EXPECT_EQ(audioReceived, 0);
    audio.ferma();
    EXPECT_FALSE(forAudio->legatoA());
    EXPECT_EQ(forVideo->legatoA(), "127.0.0.2");
    peer.invia(PacketHeader::keepalive(), prova::indirizzo("127.0.0.2", audioReceiver->port()));
    EXPECT_TRUE(aspetta([&] { return audioReceived > 0; }));
}

TEST_F(PozzoWiFiTest, AnAddressTakenByAnotherProgramIsReportedAndTriedAgain) {
    PreferencesStore::setBool(false, "network.allowWiFi");
    PeerUDP squatter("127.0.0.2");
    auto pozzo = sink();
    pozzo->avvia(squatter.porta());
    EXPECT_FALSE(pozzo->legatoA());
    EXPECT_EQ(linesWith("⚠️ Wi-Fi non permesso: non riesco a chiudere il Wi-Fi 127.0.0.2:" +
                        std::to_string(squatter.porta()) + " (errno 98) — il Receiver resta raggiungibile anche lì"),
              1u);
    clock.advance(10s);
    drain();
    EXPECT_EQ(linesWith("non riesco a chiudere"), 2u);
}

// Once bound, the port and each of its addresses are ours: another user
// binds none of them, however it asks, and gets nothing of what arrives,
// while the sink alone takes what is aimed at the Wi-Fi address and the
// receiver alone the rest, from however many sources.
TEST_F(PozzoWiFiTest, AnotherUserTakesNoAddressOfThePortAndEachDatagramGoesToItsSocket) {
    if (!insideOwnNetwork()) return runInsideOwnNetwork();
    bringLoopbackUp();
    PreferencesStore::setBool(false, "network.allowWiFi");
    const auto port = listen(5000);
    auto pozzo = sink();
    pozzo->avvia(port);
    ASSERT_EQ(pozzo->legatoA(), "127.0.0.2");

    AltroUtente altro({prova::indirizzo("0.0.0.0", port), prova::indirizzo("127.0.0.1", port),
                       prova::indirizzo("127.0.0.2", port)});
    ASSERT_EQ(altro.tentativi().size(), 12u);
    for (const auto& tentativo : altro.tentativi())
        EXPECT_EQ(tentativo.errore, EADDRINUSE) << tentativo.descrizione();

    // Without the stream's magic: nothing locks the receiver to one source.
    const std::vector<std::uint8_t> stray{'x', 'y'};
    constexpr int sources = 64;
    for (int i = 0; i < sources; ++i) {
        PeerUDP peer("127.0.0.1");
        peer.invia(stray, prova::indirizzo("127.0.0.1", port));
        peer.invia(stray, prova::indirizzo("127.0.0.2", port));
    }
    EXPECT_TRUE(aspetta([&] { return received + pozzo->scartati() + altro.ricevuti() == 2 * sources; }))
        << received << " + " << pozzo->scartati() << " + " << altro.ricevuti();
    EXPECT_EQ(received.load(), sources);
    EXPECT_EQ(pozzo->scartati(), std::uint64_t{sources});
    EXPECT_EQ(altro.ricevuti(), 0);
}

} // namespace
} // namespace orvanto
