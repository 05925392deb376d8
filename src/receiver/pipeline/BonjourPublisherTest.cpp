#include "receiver/pipeline/BonjourPublisher.hpp"

#include "diagnostics/CodecCapability.hpp"
#include "diagnostics/InfoMac.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Voci = std::map<std::string, std::string>;

Voci voci(const TxtRecord& record) {
    Voci map;
    for (const auto& item : record.items) map[item.key] = item.value ? std::string(item.value->begin(), item.value->end()) : "";
    return map;
}

// A directory whose first publication fails, the later ones going through.
class FirstPublicationFails final : public ServiceDirectory {
public:
    explicit FirstPublicationFails(ServiceDirectory& real, WorkQueue& queue) : real_(real), queue_(queue) {}

    std::unique_ptr<Publication> publish(const std::string& type, const std::string& name, std::uint16_t port,
                                         const TxtRecord& txt, PublishEvents events) override {
        ++publications;
        if (publications > 1) return real_.publish(type, name, port, txt, std::move(events));
        queue_.async([failed = events.failed] { failed(failure(-12)); });
        return std::make_unique<Refused>(name);
    }
    std::unique_ptr<Browse> browse(const std::string& type, BrowseEvents events) override {
        return real_.browse(type, std::move(events));
    }
    std::unique_ptr<Resolution> resolve(const FoundService& service, std::chrono::milliseconds timeout,
                                        ResolveEvents events) override {
        return real_.resolve(service, timeout, std::move(events));
    }

    int publications = 0;

private:
    struct Refused final : Publication {
        explicit Refused(std::string name) : name_(std::move(name)) {}
        bool updateTxt(const TxtRecord&) override { return false; }
        std::string name() const override { return name_; }
        std::string name_;
    };

    ServiceDirectory& real_;
    WorkQueue& queue_;
};

class BonjourPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_CODICE_SCHERMO"}, {});
        fixture.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
        fixture.link(InterfaceFixture::hardware("eth0", "e1000e"));
        fixture.link(InterfaceFixture::hardware("eth1", "e1000e"));
        fixture.link(InterfaceFixture::wireless("wlan0"));
        fixture.address("thunderbolt0", "169.254.10.2");
        fixture.address("eth0", "10.0.0.5", IFF_UP);  // not running
        fixture.address("eth1", "10.0.1.5");
        fixture.address("wlan0", "192.168.1.20");
        info.emplace(fixture.info());
        ambiente.machine.interfaces = &*info;
        ambiente.machine.preferences = [this] { return NetworkPreferences{true, true, wifi}; };
        ambiente.machine.lockdown = [this] { return lockdown; };
        ambiente.schermo = [this] { return schermo; };
    }

    std::unique_ptr<BonjourPublisher> make(std::optional<std::string> name = "Prova") {
        return std::make_unique<BonjourPublisher>(directory, main, 5000, "_orvanto._udp", std::move(name), ambiente);
    }
    std::size_t linesWith(const std::string& text) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // Runs the work and what it queues in turn, however slowly the machine goes: the directory answers in a few
    // hops on the main queue.
    void drain() {
        for (int hop = 0; hop < 32; ++hop) main.drain();
    }
    void tick() {
        clock.advance(10s);
        drain();
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    InProcessDirectory directory{main};
    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    BonjourPublisher::Ambiente ambiente;
    bool wifi = true;
    bool lockdown = false;
    std::optional<BonjourPublisher::SchermoPrincipale> schermo = BonjourPublisher::SchermoPrincipale{1440, 900, 2};
};

TEST_F(BonjourPublisherTest, TheRecordTellsAddressesMachineAndScreen) {
    const auto publisher = make();
    const Voci always{{"hevc", std::string(CodecCapability::valoreTXT())},
                      {"mac", InfoMac::perAnnuncio()},
                      {"scr", CodiceSchermo::corrente()}};
    Voci expected = always;
    expected.insert({{"tb_ip", "169.254.10.2"}, {"eth_ip", "10.0.1.5"}, {"wifi_ip", "192.168.1.20"},
                     {"disp", "2880x1800"}, {"dpr", "2"}});
    EXPECT_EQ(voci(publisher->txtRecord()), expected);

    // Lockdown: "lock" and no Wi-Fi, even when Wi-Fi is allowed.
    lockdown = true;
    publisher->portaAudio = 5001;
    expected.erase("wifi_ip");
    expected["lock"] = "1";
    expected["aud"] = "5001";
    EXPECT_EQ(voci(publisher->txtRecord()), expected);

    // Wi-Fi not allowed, Lockdown off: neither.
    lockdown = false;
    wifi = false;
    expected.erase("lock");
    EXPECT_EQ(voci(publisher->txtRecord()), expected);
}

TEST_F(BonjourPublisherTest, ScreensAndTheOnlyWiFiMachine) {
    const auto publisher = make();
    const auto screenKeys = [&] {
        const auto map = voci(publisher->txtRecord());
        return std::pair{map.count("disp") ? map.at("disp") : "-", map.count("dpr") ? map.at("dpr") : "-"};
    };
    schermo = BonjourPublisher::SchermoPrincipale{1920, 1080, 1};
    EXPECT_EQ(screenKeys(), (std::pair<std::string, std::string>{"1920x1080", "1"}));
    schermo = BonjourPublisher::SchermoPrincipale{1, 900, 1};
    EXPECT_EQ(screenKeys(), (std::pair<std::string, std::string>{"-", "1"}));
    schermo.reset();
    EXPECT_EQ(screenKeys(), (std::pair<std::string, std::string>{"-", "-"}));

    InterfaceFixture onlyWiFi;
    onlyWiFi.link(InterfaceFixture::wireless("wlan0"));
    onlyWiFi.address("wlan0", "192.168.1.20");
    const InterfaceInfo wifiInfo = onlyWiFi.info();
    ambiente.machine.interfaces = &wifiInfo;
    wifi = false;
    const auto map = voci(make()->txtRecord());
    EXPECT_FALSE(map.count("tb_ip") || map.count("eth_ip") || map.count("wifi_ip"));
}

TEST_F(BonjourPublisherTest, UnnamedItIsTheReceiverOfThisModel) {
    const auto publisher = make(std::nullopt);
    EXPECT_EQ(publisher->serviceName(), "Orvanto-Receiver-" + InfoMac::modelloCompatto());
}

TEST_F(BonjourPublisherTest, PublishedOnceThenUpdatedInPlace) {
    std::vector<std::string> found, removed;
    auto browse = directory.browse("_orvanto._udp", {.found = [&](const auto& s) { found.push_back(s.name); },
                                                     .removed = [&](const auto& s) { removed.push_back(s.name); },
                                                     .failed = {}, .offline = {}});
    const auto publisher = make();
    publisher->start();
    drain();
    EXPECT_EQ(found, (std::vector<std::string>{"Prova"}));
    EXPECT_EQ(linesWith("📡 Pubblicazione servizio: 'Prova' type='_orvanto._udp' port=5000 TXT=[disp=2880x1800 dpr=2 "
                        "eth_ip=10.0.1.5 hevc="),
              1u);
    EXPECT_EQ(linesWith("(re-publish ogni 10s)"), 1u);
    EXPECT_EQ(linesWith("✅ Bonjour registered: 'Prova' type='_orvanto._udp' domain='local.' port=5000"), 1u);

    std::vector<Voci> seen;
    auto watch = directory.resolve({"Prova", "_orvanto._udp", "local"}, 3s,
                                   {.resolved = [&](const auto& r) { seen.push_back(voci(*r.txt)); },
                                    .txtUpdated = [&](const auto& txt) { seen.push_back(voci(*txt)); },
                                    .failed = {}});
    drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].count("wifi_ip"), 1u);

    tick();
    EXPECT_EQ(seen.size(), 1u) << "an unchanged record is not sent again";
    lockdown = true;
    tick();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].at("lock"), "1");
    EXPECT_EQ(seen[1].count("wifi_ip"), 0u);
    EXPECT_TRUE(removed.empty()) << "updated in place, never withdrawn";
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(linesWith("✅ Bonjour registered"), 1u);
    EXPECT_EQ(linesWith("📡 Pubblicazione servizio"), 1u);

    publisher->stop();
    drain();
    EXPECT_EQ(removed, (std::vector<std::string>{"Prova"}));
    EXPECT_EQ(linesWith("📡 Servizio unpublished"), 1u);
    tick();
    EXPECT_EQ(found.size(), 1u) << "the timer ended with stop";
}

TEST_F(BonjourPublisherTest, AFailedPublicationIsMadeAgainAtTheNextTick) {
    FirstPublicationFails failing(directory, main);
    std::vector<std::string> found;
    auto browse = directory.browse("_orvanto._udp", {.found = [&](const auto& s) { found.push_back(s.name); },
                                                     .removed = {}, .failed = {}, .offline = {}});
    BonjourPublisher publisher(failing, main, 5000, "_orvanto._udp", "Prova", ambiente);
    publisher.start();
    drain();
    EXPECT_EQ(linesWith("❌ Bonjour publish failed: {code: -12, message: "), 1u);
    EXPECT_TRUE(found.empty());
    tick();
    EXPECT_EQ(failing.publications, 2);
    // The directory answers on the main queue, in its own time.
    main.runUntil([&] { return !found.empty() && linesWith("✅ Bonjour registered: 'Prova'") == 1u; }, 5s);
    EXPECT_EQ(found, (std::vector<std::string>{"Prova"}));
    EXPECT_EQ(linesWith("✅ Bonjour registered: 'Prova'"), 1u);
    EXPECT_EQ(linesWith("📡 Pubblicazione servizio"), 1u) << "the retry is silent";
    tick();
    EXPECT_EQ(failing.publications, 2);
}

TEST_F(BonjourPublisherTest, StopBeforeStartOnlySaysSo) {
    const auto publisher = make();
    publisher->stop();
    drain();
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(linesWith("📡 Servizio unpublished"), 1u);
}

} // namespace
} // namespace orvanto
