// Path races between two network namespaces joined by two veth cables, one
// standing for a Thunderbolt link and one for Wi-Fi. The namespaces are made
// by the test and removed after it; nothing leaves them.

#include "foundation/network/Cancello.hpp"
#include "foundation/network/Percorsi.hpp"
#include "support/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using T = TipoCollegamento;
using Orologio = std::chrono::steady_clock;

sockaddr_in indirizzo(const std::string& ip, int porta) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(porta));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

class DueSpazi : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        if (ip({"-V"}) != 0)
            GTEST_SKIP() << "the ip tool (iproute2) is not installed";
        const std::string id = std::to_string(::getpid());
        a = "orvanto-" + id + "-a";
        b = "orvanto-" + id + "-b";
        tbA = "otA" + id, tbB = "otB" + id, wifiA = "owA" + id, wifiB = "owB" + id;
        if (ip({"netns", "add", a}) != 0 || ip({"netns", "add", b}) != 0) {
            TearDown();
            GTEST_SKIP() << "cannot create network namespaces here";
        }
        const std::vector<std::vector<std::string>> passi = {
            {"link", "add", tbA, "type", "veth", "peer", "name", tbB},
            {"link", "add", wifiA, "type", "veth", "peer", "name", wifiB},
            {"link", "set", tbA, "netns", a},
            {"link", "set", wifiA, "netns", a},
            {"link", "set", tbB, "netns", b},
            {"link", "set", wifiB, "netns", b},
            {"-n", a, "addr", "add", "10.77.1.1/24", "dev", tbA},
            {"-n", b, "addr", "add", "10.77.1.2/24", "dev", tbB},
            {"-n", a, "addr", "add", "10.77.2.1/24", "dev", wifiA},
            {"-n", b, "addr", "add", "10.77.2.2/24", "dev", wifiB},
            {"-n", a, "link", "set", "lo", "up"},
            {"-n", b, "link", "set", "lo", "up"},
            {"-n", a, "link", "set", tbA, "up"},
            {"-n", a, "link", "set", wifiA, "up"},
            {"-n", b, "link", "set", tbB, "up"},
            {"-n", b, "link", "set", wifiB, "up"},
        };
        for (const auto& passo : passi)
            if (ip(passo) != 0) {
                TearDown();
                GTEST_SKIP() << "cannot set up the veth cables (ip " << passo[0] << " " << passo[1] << " ...)";
            }
        pronti = true;
    }

    void TearDown() override {
        for (int fd : descrittori)
            ::close(fd);
        descrittori.clear();
        if (!a.empty()) {
            ip({"netns", "del", a}); // removes the veth pairs with it
            ip({"netns", "del", b});
        }
        // Probes of a race may outlive it; none is left by the end of a test.
        const auto limite = Orologio::now() + 10s;
        while (Cancello::condiviso().liberi() != Percorsi::postiMassimi && Orologio::now() < limite)
            std::this_thread::sleep_for(10ms);
    }

    // A listener in the peer's namespace; silent ones have their accept
    // queue filled by one connection left unaccepted, so further SYNs are dropped.
    int ascolta(const std::string& ip, int porta, bool silenzioso) {
        int fd = -1;
        inNetworkNamespace(b, [&] {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int si = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
            const auto dove = indirizzo(ip, porta);
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove), 0) << std::strerror(errno);
            ASSERT_EQ(::listen(fd, silenzioso ? 0 : 64), 0);
            if (silenzioso) {
                const int riempi = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const auto verso = indirizzo(ip == "0.0.0.0" ? "127.0.0.1" : ip, porta);
                ASSERT_EQ(::connect(riempi, reinterpret_cast<const sockaddr*>(&verso), sizeof verso), 0);
                descrittori.push_back(riempi);
            }
        });
        descrittori.push_back(fd);
        return fd;
    }

    std::optional<Percorso> corsa(const std::vector<Candidato>& candidati, int porta,
                                  const std::vector<InterfacciaCavo>& proprie, std::int32_t attesa,
                                  Percorsi::Sonda sonda = {}) {
        std::optional<Percorso> esito;
        // Never on the main queue: the race runs on a thread of the own namespace.
        inNetworkNamespace(a, [&] { esito = Percorsi::corsa(candidati, porta, proprie, std::nullopt, attesa, sonda); });
        return esito;
    }

    std::string a, b, tbA, tbB, wifiA, wifiB;
    bool pronti = false;
    std::vector<int> descrittori;

    InterfacciaCavo tb() const { return {tbA, T::thunderbolt, "Thunderbolt", "10.77.1.1"}; }
    InterfacciaCavo wifi() const { return {wifiA, T::wifi, "Wi-Fi", "10.77.2.1"}; }
    const std::vector<Candidato> pari{{T::thunderbolt, "10.77.1.2"}, {T::wifi, "10.77.2.2"}};
};

TEST_F(DueSpazi, SlowerThunderboltBeatsQuickerWiFi) {
    const int porta = 47101;
    ascolta("10.77.1.2", porta, false);
    ascolta("10.77.2.2", porta, false);

    // Shared with the probes: a cross-link probe may still be running when
    // the race has already been decided.
    struct Risposte {
        std::mutex serratura;
        std::vector<std::string> arrivi;
    };
    auto risposte = std::make_shared<Risposte>();
    // The Thunderbolt pair knocks a moment late, so the Wi-Fi pair answers
    // first; the race must still wait for the better link within its time.
    auto sonda = [risposte, tb = tbA](const InterfacciaCavo& propria, const Candidato& candidato, int p,
                                       std::int32_t attesa) {
        if (propria.bsd == tb)
            std::this_thread::sleep_for(300ms);
        const bool ok = Percorsi::bussa(propria.ip, candidato.ip, p, attesa, propria.bsd);
        std::lock_guard lock(risposte->serratura);
        risposte->arrivi.push_back(propria.ip + ">" + candidato.ip + (ok ? " ok" : " no"));
        return ok;
    };
    const auto percorso = corsa(pari, porta, {tb(), wifi()}, Percorsi::attesaLungaMs, sonda);

    ASSERT_TRUE(percorso);
    EXPECT_EQ(*percorso, (Percorso{"10.77.1.1", tbA, "Thunderbolt", T::thunderbolt, "10.77.1.2"}));
    std::lock_guard lock(risposte->serratura);
    const auto& arrivi = risposte->arrivi;
    const auto primo = std::find(arrivi.begin(), arrivi.end(), "10.77.2.1>10.77.2.2 ok");
    const auto secondo = std::find(arrivi.begin(), arrivi.end(), "10.77.1.1>10.77.1.2 ok");
    ASSERT_NE(primo, arrivi.end());
    ASSERT_NE(secondo, arrivi.end());
    EXPECT_LT(primo, secondo) << "the Wi-Fi pair answered first";
}

TEST_F(DueSpazi, ProbeOfADeadCableDoesNotWinOverAnotherLink) {
    const int porta = 47102;
    ascolta("0.0.0.0", porta, false);
    // The Thunderbolt cable dies at the peer's end; the peer still answers
    // the own Thunderbolt address over Wi-Fi.
    ASSERT_EQ(ip({"-n", b, "link", "set", tbB, "down"}), 0);
    ASSERT_EQ(ip({"-n", b, "route", "add", "10.77.1.0/24", "dev", wifiB}), 0);
    inNetworkNamespace(a, [&] {
        // Bound to the address alone, the routing table carries it over Wi-Fi.
        const int semplice = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval unSecondo{1, 0};
        ::setsockopt(semplice, SOL_SOCKET, SO_SNDTIMEO, &unSecondo, sizeof unSecondo);
        const auto da = indirizzo("10.77.1.1", 0), verso = indirizzo("10.77.2.2", porta);
        ASSERT_EQ(::bind(semplice, reinterpret_cast<const sockaddr*>(&da), sizeof da), 0);
        EXPECT_EQ(::connect(semplice, reinterpret_cast<const sockaddr*>(&verso), sizeof verso), 0)
            << "the set-up lets an unbound probe win falsely";
        ::close(semplice);

        EXPECT_FALSE(Percorsi::bussa("10.77.1.1", "10.77.2.2", porta, 1000, tbA));
        EXPECT_TRUE(Percorsi::bussa("10.77.2.1", "10.77.2.2", porta, 1000, wifiA));
    });
}

TEST_F(DueSpazi, RefusingPeerGivesNoneAsSoonAsEveryProbeFailed) {
    const auto inizio = Orologio::now();
    EXPECT_FALSE(corsa(pari, 47103, {tb(), wifi()}, Percorsi::attesaLungaMs));
    // Well before the time-out, with room for a loaded machine.
    EXPECT_LT(Orologio::now() - inizio, std::chrono::milliseconds(Percorsi::attesaLungaMs) / 2);
}

TEST_F(DueSpazi, SilentPeerGivesNoneByTheTimeOutPlusTheMargin) {
    ascolta("0.0.0.0", 47104, true);
    const auto inizio = Orologio::now();
    EXPECT_FALSE(corsa(pari, 47104, {tb(), wifi()}, Percorsi::attesaBreveMs));
    const auto durata = Orologio::now() - inizio;
    EXPECT_GE(durata, 1100ms);
    EXPECT_LE(durata, 2000ms + 300ms) << "time-out + 800 ms, with a little scheduling slack";
}

TEST_F(DueSpazi, RaceOfMoreThanSixtyFourPairsRunsAtMostSixtyFourProbes) {
    std::vector<InterfacciaCavo> proprie = {tb()};
    std::vector<Candidato> candidati = {{T::thunderbolt, "10.77.1.2"}};
    for (int i = 11; i <= 18; ++i) {
        ASSERT_EQ(ip({"-n", a, "addr", "add", "10.77.1." + std::to_string(i) + "/24", "dev", tbA}), 0);
        proprie.push_back({tbA, T::thunderbolt, "Thunderbolt", "10.77.1." + std::to_string(i)});
    }
    for (int i = 21; i <= 27; ++i) {
        ASSERT_EQ(ip({"-n", b, "addr", "add", "10.77.1." + std::to_string(i) + "/24", "dev", tbB}), 0);
        candidati.push_back({T::thunderbolt, "10.77.1." + std::to_string(i)});
    }
    ASSERT_EQ(proprie.size() * candidati.size(), 72u);
    ascolta("0.0.0.0", 47105, true);

    std::mutex serratura;
    int inVolo = 0, massimo = 0, totale = 0;
    auto sonda = [&](const InterfacciaCavo& propria, const Candidato& candidato, int p, std::int32_t attesa) {
        {
            std::lock_guard lock(serratura);
            massimo = std::max(massimo, ++inVolo);
            ++totale;
        }
        const bool ok = Percorsi::bussa(propria.ip, candidato.ip, p, attesa, propria.bsd);
        std::lock_guard lock(serratura);
        --inVolo;
        return ok;
    };
    EXPECT_FALSE(corsa(candidati, 47105, proprie, 400, sonda));
    // Wait for the probes before the counters go away.
    const auto limite = Orologio::now() + 10s;
    while (Cancello::condiviso().liberi() != Percorsi::postiMassimi && Orologio::now() < limite)
        std::this_thread::sleep_for(10ms);
    std::lock_guard lock(serratura);
    EXPECT_EQ(totale, 64);
    EXPECT_LE(massimo, 64);
    EXPECT_GT(massimo, 1) << "probes run at once";
}

} // namespace
} // namespace orvanto
