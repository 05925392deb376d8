// The receiver's announcement through the real avahi-daemon, read by the
// sender's own browser. Each test runs itself again inside
// scripts/avahi-sandbox (a namespace of its own with a private bus and
// daemon). The receiver's machine is a fixture: its Ethernet and Wi-Fi
// addresses reach the sender only through the record's address keys, since
// the daemon resolves the service to 127.0.0.1, which senders refuse.

#include "diagnostics/InfoMac.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "receiver/pipeline/BonjourPublisher.hpp"
#include "sender/pipeline/BonjourBrowser.hpp"
#include "support/AvahiSandbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using K = NetworkInterfaceKind;
using Ricevitori = std::vector<BonjourBrowser::FoundReceiver>;

constexpr auto patience = 20s;

std::map<std::string, std::string> voci(const std::optional<TxtRecord>& record) {
    std::map<std::string, std::string> map;
    if (record)
        for (const auto& item : record->items)
            map[item.key] = item.value ? std::string(item.value->begin(), item.value->end()) : "";
    return map;
}

// A receiver side and a sender side, each with its own client of the daemon,
// on one main queue whose clock the test moves.
class BonjourPublisherAvahi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideAvahiSandbox()) return;
        annunci.emplace(main);
        cercatore.emplace(main);
        ImpostazioniProvvisorie::pulisci({"ORVANTO_CODICE_SCHERMO"}, {});
        fixture.link(InterfaceFixture::hardware("eth9", "e1000e"));
        fixture.link(InterfaceFixture::wireless("wlan9"));
        fixture.address("eth9", "10.77.0.5");
        fixture.address("wlan9", "10.77.0.6");
        info.emplace(fixture.info());
        ambiente.machine.interfaces = &*info;
        ambiente.machine.preferences = [] { return NetworkPreferences::allAllowed; };
        ambiente.machine.lockdown = [this] { return lockdown.load(); };
        ambiente.schermo = [] { return BonjourPublisher::SchermoPrincipale{1920, 1080, 1}; };
        BonjourBrowser::impostaMacSchermoScelto(std::nullopt);
    }

    std::unique_ptr<BonjourPublisher> publisher(std::uint16_t audio) {
        auto made = std::make_unique<BonjourPublisher>(*annunci, main, 5000, "_orvanto._udp", std::nullopt, ambiente);
        made->portaAudio = audio;
        made->start();
        return made;
    }
    // The sender's browser, as the sender engine runs it.
    std::optional<Ricevitori> browse(std::optional<bool>& hevc) {
        BonjourBrowser browser(*cercatore, main, "_orvanto._udp", {InterfaceInfo::system(), [] { return NetworkPreferences::allAllowed; }});
        std::optional<Ricevitori> found;
        bool over = false;
        browser.start(60, [&](const Ricevitori& r, std::optional<bool> h) {
            found = r;
            hevc = h;
            over = true;
        }, [&] { over = true; });
        EXPECT_TRUE(main.runUntil([&] { return over; }, patience)) << "nothing found";
        return found;
    }
    std::optional<ServiceDirectory::FoundService> find() {
        std::optional<ServiceDirectory::FoundService> found;
        auto browsing = cercatore->browse("_orvanto._udp", {.found = [&](const auto& s) { found = s; }, .removed = {}, .failed = {}, .offline = {}});
        main.runUntil([&] { return found.has_value(); }, patience);
        return found;
    }

    ManualClock clock;
    MainQueue main{clock};
    // Made only inside the sandbox, where a daemon answers.
    std::optional<AvahiDirectory> annunci;
    std::optional<AvahiDirectory> cercatore;
    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    BonjourPublisher::Ambiente ambiente;
    std::atomic<bool> lockdown{false};
};

TEST_F(BonjourPublisherAvahi, TheSendersBrowserReadsTheAnnouncement) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    const auto announced = publisher(0);
    const auto service = find();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->name, "Orvanto-Receiver-" + InfoMac::modelloCompatto());

    std::optional<bool> hevc;
    const auto found = browse(hevc);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Ricevitori{{"10.77.0.5", K::ethernet, 5000}, {"10.77.0.6", K::wifi, 5000}}));
    EXPECT_EQ(hevc, false) << "no hardware HEVC decoding on this machine";
    EXPECT_EQ(BonjourBrowser::portaAudioRicevitore(), std::nullopt);
    EXPECT_EQ(BonjourBrowser::schermoRicevitore(), (std::pair{1920, 1080}));
}

TEST_F(BonjourPublisherAvahi, TheAudioPortOnlyWhenThereIsOne) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    const auto announced = publisher(5001);
    std::optional<bool> hevc;
    ASSERT_TRUE(browse(hevc));
    EXPECT_EQ(BonjourBrowser::portaAudioRicevitore(), 5001);
}

TEST_F(BonjourPublisherAvahi, LockdownReachesAWatchingResolutionAtTheNextTick) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    const auto announced = publisher(0);
    const auto service = find();
    ASSERT_TRUE(service);
    std::vector<std::map<std::string, std::string>> seen;
    auto watching = cercatore->resolve(*service, 60s,
                                      {.resolved = [&](const auto& r) { seen.push_back(voci(r.txt)); },
                                       .txtUpdated = [&](const auto& txt) { seen.push_back(voci(txt)); },
                                       .failed = [](const auto& f) { ADD_FAILURE() << f.message; }});
    ASSERT_TRUE(main.runUntil([&] { return !seen.empty(); }, patience));
    EXPECT_EQ(seen[0]["wifi_ip"], "10.77.0.6");
    EXPECT_EQ(seen[0]["hevc"], "0");
    EXPECT_EQ(seen[0].count("lock"), 0u);

    lockdown = true;
    clock.advance(10s);
    ASSERT_TRUE(main.runUntil([&] { return seen.size() >= 2 && seen.back().count("lock"); }, patience));
    EXPECT_EQ(seen.back()["lock"], "1");
    EXPECT_EQ(seen.back().count("wifi_ip"), 0u);
    EXPECT_EQ(seen.back()["eth_ip"], "10.77.0.5");
}

} // namespace
} // namespace orvanto
