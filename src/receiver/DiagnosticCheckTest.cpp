// The receiver's self-checks: the run's rhythm on the main queue, fixtures
// for interfaces and the Thunderbolt link, a port held by another socket, and
// the firewall through stub tools on PATH.

#include "receiver/DiagnosticCheck.hpp"

#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using S = DiagnosticResult::Status;
using Steady = std::chrono::steady_clock;

// A tool of this name on PATH that runs `script` (sh).
class Stub {
public:
    Stub(const std::string& name, const std::string& script) {
        const auto file = folder_.path() / name;
        std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
        ::chmod(file.c_str(), 0755);
        const char* path = std::getenv("PATH");
        old_ = path ? path : "";
        ::setenv("PATH", (folder_.path().string() + ":" + old_).c_str(), 1);
    }
    ~Stub() { ::setenv("PATH", old_.c_str(), 1); }

private:
    TemporaryFolder folder_;
    std::string old_;
};

// An ufw that prints `text` as `ufw status verbose` does.
std::string ufw(const std::string& text, int status = 0) {
    return "cat <<'EOF'\n" + text + "\nEOF\nexit " + std::to_string(status);
}

const std::string attivo =
    "Status: active\nLogging: on (low)\nDefault: deny (incoming), allow (outgoing), disabled (routed)\n"
    "New profiles: skip\n\nTo                         Action      From\n--                         ------      ----\n";

// A machine where firewalld does not run.
DiagnosticCheck::Ambiente senzaFirewallD() {
    DiagnosticCheck::Ambiente a;
    a.firewalld = [] { return std::nullopt; };
    return a;
}

TEST(DiagnosticCheck, FirewallDAnswersBeforeUfw) {
    Stub stub("ufw", "echo 'Status: inactive'");
    for (auto [firewalld, stato] : {std::pair{DiagnosticCheck::Firewall::ammessa, S::pass},
                                    std::pair{DiagnosticCheck::Firewall::respintaPerPredefinito, S::fail}}) {
        DiagnosticCheck::Ambiente a;
        a.firewalld = [f = firewalld] { return f; };
        EXPECT_EQ(DiagnosticCheck::checkFirewall(a).status, stato);
    }
}

TEST(DiagnosticCheck, InterfacesAndTheThunderboltLinkFromFixtures) {
    struct Caso {
        const char* nome;
        std::vector<std::tuple<InterfaceFixture::Link, std::optional<std::string>, unsigned>> link;
        S interfacce;
        S ponte;
    };
    const unsigned su = IFF_UP | IFF_RUNNING;
    const std::vector<Caso> casi{
        {"Wi-Fi only", {{InterfaceFixture::wireless("wlan0"), "192.168.1.20", su}}, S::pass, S::warning},
        {"nothing with an address", {{InterfaceFixture::hardware("eth0", "e1000e"), std::nullopt, su}}, S::fail, S::warning},
        {"Thunderbolt up", {{InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"), "169.254.1.2", su}}, S::pass, S::pass},
        {"Thunderbolt without IPv4",
         {{InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"), std::nullopt, su},
          {InterfaceFixture::hardware("eth0", "e1000e"), "10.0.0.2", su}},
         S::pass,
         S::warning},
        {"Thunderbolt down", {{InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"), "169.254.1.2", IFF_UP}}, S::fail, S::warning},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        InterfaceFixture fixture;
        for (const auto& [link, ip, flags] : c.link) {
            fixture.link(link);
            fixture.address(link.name, ip, flags);
        }
        const auto info = fixture.info();
        DiagnosticCheck::Ambiente a;
        a.interfaces = &info;
        const auto interfacce = DiagnosticCheck::checkInterfaces(a);
        EXPECT_EQ(interfacce.status, c.interfacce);
        EXPECT_EQ(interfacce.id, "interfaces");
        EXPECT_EQ(interfacce.remediation.has_value(), c.interfacce == S::fail);
        const auto ponte = DiagnosticCheck::checkThunderboltBridge(a);
        EXPECT_EQ(ponte.status, c.ponte);
        EXPECT_EQ(ponte.extendedHelp.has_value(), c.ponte == S::warning);
    }
}

TEST(DiagnosticCheck, APortHeldByAnotherSocketFails) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    DiagnosticCheck::Ambiente ambiente;
    ambiente.porta = ntohs(a.sin_port);
    EXPECT_EQ(DiagnosticCheck::checkUDPPort(ambiente).status, S::fail);
    ::close(fd);
    EXPECT_EQ(DiagnosticCheck::checkUDPPort(ambiente).status, S::pass);
}

TEST(DiagnosticCheck, TheFirewallFromWhatUfwSays) {
    struct Caso {
        const char* nome;
        std::string script;
        S status;
        const char* chiave;
    };
    const std::vector<Caso> casi{
        {"inactive", ufw("Status: inactive"), S::pass, "diagnostic.check.firewall.pass.detail"},
        {"allowed", ufw(attivo + "5000/udp                   ALLOW IN    Anywhere"), S::pass,
         "diagnostic.check.firewall.detail.allowed_for_app"},
        {"allowed in a range", ufw(attivo + "4000:6000/udp              ALLOW IN    Anywhere"), S::pass,
         "diagnostic.check.firewall.detail.allowed_for_app"},
        {"blocked", ufw(attivo + "5000/udp                   DENY IN     Anywhere"), S::fail,
         "diagnostic.check.firewall.detail.blocked_for_app"},
        {"default drop", ufw(attivo + "22/tcp                     ALLOW IN    Anywhere"), S::fail, nullptr},
        {"not root", "echo 'ERROR: You need to be root to run this script' >&2; exit 1", S::warning,
         "diagnostic.check.firewall.warning.unreadable.detail"},
        {"gibberish", ufw("¯\\_(ツ)_/¯ 5000 ALLOW"), S::warning, "diagnostic.check.firewall.warning.unreadable.detail"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Stub stub("ufw", c.script);
        const auto r = DiagnosticCheck::checkFirewall(senzaFirewallD());
        EXPECT_EQ(r.id, "firewall");
        EXPECT_EQ(r.status, c.status) << r.detail;
        if (c.chiave) {
            EXPECT_EQ(r.detail, L10n::text(c.chiave));
        } else {
            EXPECT_NE(r.detail.find("KZ-3004"), std::string::npos) << r.detail;
        }
    }
}

TEST(DiagnosticCheck, AToolThatFloodsAndNeverEndsIsUnreadableWithinTheWait) {
    Stub stub("ufw", "while :; do echo flood flood flood flood flood >&2; done");
    const auto inizio = Steady::now();
    const auto r = DiagnosticCheck::checkFirewall(senzaFirewallD());
    const auto durata = Steady::now() - inizio;
    EXPECT_EQ(r.status, S::warning);
    EXPECT_GE(durata, 3s);
    EXPECT_LT(durata, 6s);
}

TEST(DiagnosticCheck, ARunReportsRunningThenTheOutcomeOfEachCheckInOrder) {
    Stub stub("ufw", ufw("Status: inactive"));
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware("eth0", "e1000e"));
    fixture.address("eth0", "10.0.0.2");
    const auto info = fixture.info();
    auto a = senzaFirewallD();
    a.interfaces = &info;
    a.porta = 0;
    MainQueue main;
    std::vector<std::tuple<int, S, Steady::time_point>> passi;
    std::optional<std::vector<DiagnosticResult>> fine;
    const auto inizio = Steady::now();
    DiagnosticCheck::runAll(
        main, [&](int i, const DiagnosticResult& r) { passi.emplace_back(i, r.status, Steady::now()); },
        [&](const std::vector<DiagnosticResult>& r) { fine = r; }, a);
    ASSERT_TRUE(main.runUntil([&] { return fine.has_value(); }, 20s));
    ASSERT_EQ(passi.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        const auto& [indice, stato, quando] = passi[static_cast<std::size_t>(2 * i)];
        const auto& [indiceDopo, statoDopo, quandoDopo] = passi[static_cast<std::size_t>(2 * i + 1)];
        EXPECT_EQ(indice, i);
        EXPECT_EQ(stato, S::running);
        EXPECT_EQ(indiceDopo, i);
        EXPECT_NE(statoDopo, S::running);
        // Measured from the start, since a late delivery of one step would shorten the gap to the next.
        EXPECT_GE(quando - inizio, i * 600ms);
        EXPECT_GE(quandoDopo - inizio, i * 600ms + 400ms);
    }
    EXPECT_EQ((*fine)[0].status, S::pass);
    EXPECT_EQ((*fine)[1].status, S::warning);
    EXPECT_EQ((*fine)[3].status, S::pass);
}

TEST(DiagnosticCheck, TheSummaryCountsFailuresBeforeWarnings) {
    auto di = [](std::initializer_list<S> stati) {
        std::vector<DiagnosticResult> r;
        for (S s : stati) r.push_back({"x", "x", s, "", std::nullopt, std::nullopt});
        return r;
    };
    const auto uno = DiagnosticCheck::summary(di({S::fail, S::warning, S::warning, S::pass}));
    EXPECT_EQ(uno.title, L10n::text("diagnostic.summary.fails.title"));
    EXPECT_EQ(uno.body, L10n::format("diagnostic.summary.fails.body", {"1"}));
    EXPECT_FALSE(uno.healthy);
    const auto avvisi = DiagnosticCheck::summary(di({S::warning, S::warning, S::pending, S::running}));
    EXPECT_EQ(avvisi.body, L10n::format("diagnostic.summary.warnings.body", {"2"}));
    const auto sano = DiagnosticCheck::summary(di({S::pass, S::pass, S::pass, S::pass}));
    EXPECT_TRUE(sano.healthy);
    EXPECT_EQ(sano.title, L10n::text("diagnostic.summary.healthy.title"));
}

} // namespace
} // namespace orvanto
