// The receiver browser through the real avahi-daemon. Each test runs itself
// again inside scripts/avahi-sandbox (a network namespace of its own with a
// private bus and daemon), where loopback is given the private address
// 10.77.0.1 in place of 127.0.0.1, which the browser refuses as not local.

#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "sender/pipeline/BonjourBrowser.hpp"
#include "support/AvahiSandbox.hpp"
#include "support/ChildProcess.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using K = NetworkInterfaceKind;
using Ricevitori = std::vector<BonjourBrowser::FoundReceiver>;

constexpr auto patience = 15s;
constexpr const char* indirizzo = "10.77.0.1";
constexpr const char* codiceA = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* codiceB = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

// Loopback keeps only the private address, and the daemon starts again so
// that it announces that one alone; it runs while `daemon` holds it.
void onlyAPrivateAddress(std::optional<RestartedAvahiDaemon>& daemon) {
    ASSERT_EQ(runChild({"ip", "addr", "del", "127.0.0.1/8", "dev", "lo"}), 0);
    ASSERT_EQ(runChild({"ip", "addr", "add", std::string(indirizzo) + "/24", "dev", "lo"}), 0);
    daemon.emplace();
    ASSERT_TRUE(daemon->running()) << daemon->failure();
}

TxtRecord txt(const std::vector<std::pair<std::string, std::string>>& voci) {
    TxtRecord record;
    for (const auto& [chiave, valore] : voci)
        record.items.push_back({chiave, TxtRecord::Bytes(valore.begin(), valore.end())});
    return record;
}

// A receiver side and a sender side, each with its own client of the daemon.
class Rete {
  public:
    explicit Rete(NetworkPreferences preferenze = NetworkPreferences::allAllowed)
        : browser(cercatore, queue, std::string(BonjourBrowser::defaultServiceType),
                  {InterfaceInfo::system(), [preferenze] { return preferenze; }}) {}

    void pubblica(const std::string& nome, std::uint16_t porta, const TxtRecord& record = {}) {
        servizi.push_back(annunci.publish(std::string(BonjourBrowser::defaultServiceType), nome, porta,
                                          record, {.published = {}, .failed = [nome](const auto& f) {
                                                       ADD_FAILURE()
                                                           << nome << " not published: " << f.message;
                                                   }}));
    }

    void avvia(double timeout) {
        browser.start(
            timeout,
            [this](const Ricevitori& trovati, std::optional<bool> hevc) {
                candidati = trovati;
                this->hevc = hevc;
                ++esiti;
            },
            [this] {
                nonTrovato = true;
                ++esiti;
            });
    }

    bool aspetta(int quanti, std::chrono::steady_clock::duration limite = patience) {
        return queue.runUntil([&] { return esiti >= quanti; }, limite);
    }

    MainQueue queue;
    AvahiDirectory annunci{queue};
    AvahiDirectory cercatore{queue};
    BonjourBrowser browser;
    std::vector<std::unique_ptr<ServiceDirectory::Publication>> servizi;
    int esiti = 0;
    bool nonTrovato = false;
    std::optional<Ricevitori> candidati;
    std::optional<bool> hevc;
};

struct Variante {
    const char* name;
    std::vector<std::pair<std::string, std::string>> record;
    bool wifiPermesso;
    std::optional<Ricevitori> attesi; // none: not found before the time-out
    std::optional<std::pair<int, int>> schermo;
    std::optional<std::uint16_t> porta;
};

void PrintTo(const Variante& variante, std::ostream* out) {
    *out << variante.name;
}

class BonjourBrowserAvahiTxt : public ::testing::TestWithParam<Variante> {
  protected:
    void SetUp() override { BonjourBrowser::impostaMacSchermoScelto(std::nullopt); }
};

TEST_P(BonjourBrowserAvahiTxt, BecomeTheCandidatesAndDeclarations) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    std::optional<RestartedAvahiDaemon> daemon;
    onlyAPrivateAddress(daemon);
    const auto& v = GetParam();
    Rete rete({true, true, v.wifiPermesso});
    rete.pubblica("Orvanto-Receiver", 47010, txt(v.record));
    const auto inizio = std::chrono::steady_clock::now();
    rete.avvia(60);
    ASSERT_TRUE(rete.aspetta(1)) << "no answer";
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 30s);
    if (v.attesi) {
        EXPECT_EQ(rete.candidati, v.attesi);
    } else {
        EXPECT_TRUE(rete.nonTrovato);
    }
    EXPECT_EQ(BonjourBrowser::schermoRicevitore(), v.schermo);
    EXPECT_EQ(BonjourBrowser::portaAudioRicevitore(), v.porta);
}

INSTANTIATE_TEST_SUITE_P(
    Varianti, BonjourBrowserAvahiTxt,
    ::testing::Values(
        // No own network holds the address, so Bonjour alone makes it Wi-Fi.
        Variante{
            "plain", {{"aud", "47001"}}, true, Ricevitori{{indirizzo, K::wifi, 47010}}, std::nullopt, 47001},
        Variante{"tb_ip",
                 {{"tb_ip", indirizzo}},
                 true,
                 Ricevitori{{indirizzo, K::thunderbolt, 47010}},
                 std::nullopt,
                 std::nullopt},
        Variante{"wifi_ip",
                 {{"wifi_ip", indirizzo}, {"eth_ip", "10.77.0.2"}},
                 false,
                 Ricevitori{{"10.77.0.2", K::ethernet, 47010}},
                 std::nullopt,
                 std::nullopt},
        Variante{"lock",
                 {{"lock", "1"}, {"disp", "1920x1080"}},
                 true,
                 std::nullopt,
                 std::pair{1920, 1080},
                 std::nullopt},
        Variante{"largest",
                 {{"disp", "8192x8192"}, {"aud", "0"}},
                 true,
                 Ricevitori{{indirizzo, K::wifi, 47010}},
                 std::pair{8192, 8192},
                 std::nullopt},
        Variante{"too_wide",
                 {{"disp", "8193x100"}, {"aud", "70000"}},
                 true,
                 Ricevitori{{indirizzo, K::wifi, 47010}},
                 std::nullopt,
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BonjourBrowserAvahi, WithAChosenScreenOnlyThatReceiverIsTaken) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    std::optional<RestartedAvahiDaemon> daemon;
    onlyAPrivateAddress(daemon);
    BonjourBrowser::impostaMacSchermoScelto(codiceA);
    Rete rete;
    rete.pubblica("Altro", 47011, txt({{"scr", codiceB}}));
    rete.pubblica("Senza codice", 47012);
    rete.avvia(60);
    EXPECT_FALSE(rete.aspetta(1, 3s)) << "a receiver that was not chosen was taken";
    rete.pubblica("Scelto", 47013, txt({{"scr", codiceA}}));
    ASSERT_TRUE(rete.aspetta(1));
    EXPECT_EQ(rete.candidati, (Ricevitori{{indirizzo, K::wifi, 47013}}));
    EXPECT_EQ(BonjourBrowser::codiceRicevitore(), codiceA);
    BonjourBrowser::impostaMacSchermoScelto(std::nullopt);
}

TEST(BonjourBrowserAvahi, NoReceiverIsNotFoundAtTheTimeOut) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    std::optional<RestartedAvahiDaemon> daemon;
    onlyAPrivateAddress(daemon);
    Rete rete;
    const auto inizio = std::chrono::steady_clock::now();
    rete.avvia(2);
    ASSERT_TRUE(rete.aspetta(1));
    EXPECT_TRUE(rete.nonTrovato);
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, 2s);
}

TEST(BonjourBrowserAvahi, ARestartAfterAFoundReceiverIsNotEndedByTheEarlierTimeOut) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    std::optional<RestartedAvahiDaemon> daemon;
    onlyAPrivateAddress(daemon);
    Rete rete;
    rete.pubblica("Primo", 47014);
    rete.avvia(4);
    ASSERT_TRUE(rete.aspetta(1));
    ASSERT_TRUE(rete.candidati);

    rete.servizi.clear();
    rete.queue.runUntil([] { return false; }, 1s); // the withdrawal reaches the browse
    rete.avvia(30);
    // Past the first start's time-out: the new search is still open.
    EXPECT_FALSE(rete.aspetta(2, 5s)) << "the earlier time-out ended the new search";
    rete.pubblica("Secondo", 47015);
    ASSERT_TRUE(rete.aspetta(2));
    EXPECT_FALSE(rete.nonTrovato);
    EXPECT_EQ(rete.candidati, (Ricevitori{{indirizzo, K::wifi, 47015}}));
}

} // namespace
} // namespace orvanto
