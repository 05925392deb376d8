#include "foundation/network/Cancello.hpp"
#include "foundation/network/Percorsi.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using T = TipoCollegamento;
using Orologio = std::chrono::steady_clock;

// Probes answered from a table: (own address, peer address) -> delay and answer.
struct Risposte {
    struct Risposta {
        std::chrono::milliseconds ritardo;
        bool ok;
    };
    std::map<std::pair<std::string, std::string>, Risposta> tabella;
    std::mutex serratura;
    std::vector<std::string> arrivi; // the pairs in the order their answer came

    static Percorsi::Sonda sonda(std::shared_ptr<Risposte> risposte) {
        return [risposte](const InterfacciaCavo& propria, const Candidato& candidato, int, std::int32_t) {
            const auto voce = risposte->tabella.find({propria.ip, candidato.ip});
            const Risposta r = voce == risposte->tabella.end() ? Risposta{0ms, false} : voce->second;
            std::this_thread::sleep_for(r.ritardo);
            std::lock_guard lock(risposte->serratura);
            risposte->arrivi.push_back(propria.ip + ">" + candidato.ip + (r.ok ? " ok" : " no"));
            return r.ok;
        };
    }
};

void attendiPostiLiberi() {
    const auto limite = Orologio::now() + 10s;
    while (Cancello::condiviso().liberi() != Percorsi::postiMassimi && Orologio::now() < limite)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Cancello::condiviso().liberi(), Percorsi::postiMassimi) << "every probe gives its place back";
}

class Corsa : public ::testing::Test {
protected:
    void TearDown() override { attendiPostiLiberi(); }

    const InterfacciaCavo tb{"tb0", T::thunderbolt, "Thunderbolt (tb0)", "169.254.1.1"};
    const InterfacciaCavo wifi{"wlan0", T::wifi, "Wi-Fi (wlan0)", "192.168.1.5"};
    const Candidato pariTb{T::thunderbolt, "169.254.2.2"};
    const Candidato pariWifi{T::wifi, "192.168.1.9"};
    std::shared_ptr<Risposte> risposte = std::make_shared<Risposte>();
};

TEST_F(Corsa, EmptyListsReturnAtOnceWithoutProbing) {
    EXPECT_FALSE(Percorsi::corsa({}, 7000, {tb}, std::nullopt, 1200, Risposte::sonda(risposte)));
    EXPECT_FALSE(Percorsi::corsa({pariTb}, 7000, {}, std::nullopt, 1200, Risposte::sonda(risposte)));
    EXPECT_TRUE(risposte->arrivi.empty());
}

TEST_F(Corsa, ThunderboltWinsEvenWhenWiFiAnswersFirst) {
    risposte->tabella = {{{tb.ip, pariTb.ip}, {150ms, true}}, {{wifi.ip, pariWifi.ip}, {0ms, true}}};
    const auto percorso = Percorsi::corsa({pariTb, pariWifi}, 7000, {tb, wifi}, std::nullopt, 1200,
                                          Risposte::sonda(risposte));
    ASSERT_TRUE(percorso);
    EXPECT_EQ(*percorso, (Percorso{tb.ip, tb.bsd, tb.nome, T::thunderbolt, pariTb.ip}));
    std::lock_guard lock(risposte->serratura);
    const auto& arrivi = risposte->arrivi;
    const auto wifiOk = std::find(arrivi.begin(), arrivi.end(), wifi.ip + ">" + pariWifi.ip + " ok");
    const auto tbOk = std::find(arrivi.begin(), arrivi.end(), tb.ip + ">" + pariTb.ip + " ok");
    EXPECT_LT(wifiOk - arrivi.begin(), tbOk - arrivi.begin()) << "Wi-Fi answered first";
}

TEST_F(Corsa, RefusedThunderboltLeavesWiFiOverTheMixedPairs) {
    risposte->tabella = {{{tb.ip, pariTb.ip}, {0ms, false}},
                         {{wifi.ip, pariWifi.ip}, {100ms, true}},
                         {{tb.ip, pariWifi.ip}, {0ms, true}},
                         {{wifi.ip, pariTb.ip}, {0ms, true}}};
    const auto percorso = Percorsi::corsa({pariTb, pariWifi}, 7000, {tb, wifi}, std::nullopt, 1200,
                                          Risposte::sonda(risposte));
    ASSERT_TRUE(percorso);
    EXPECT_EQ(*percorso, (Percorso{wifi.ip, wifi.bsd, wifi.nome, T::wifi, pariWifi.ip}));
}

TEST_F(Corsa, CurrentPathIsAwaitedAndKeptWhenItAnswers) {
    const InterfacciaCavo eth0{"eth0", T::ethernet, "eth0", "10.0.0.3"};
    const InterfacciaCavo eth1{"eth1", T::ethernet, "eth1", "10.0.1.3"};
    const Candidato primo{T::ethernet, "10.0.0.7"}, secondo{T::ethernet, "10.0.1.7"};
    const Percorso attuale{eth1.ip, eth1.bsd, eth1.nome, T::ethernet, secondo.ip};
    for (bool rispondeAncora : {true, false}) {
        SCOPED_TRACE(rispondeAncora ? "current path answers late" : "current path fails late");
        risposte->tabella = {{{eth0.ip, primo.ip}, {0ms, true}}, {{eth1.ip, secondo.ip}, {200ms, rispondeAncora}}};
        const auto percorso =
            Percorsi::corsa({primo, secondo}, 7000, {eth0, eth1}, attuale, 1200, Risposte::sonda(risposte));
        ASSERT_TRUE(percorso);
        EXPECT_EQ(percorso->sorgente, rispondeAncora ? eth1.ip : eth0.ip);
    }
}

TEST_F(Corsa, NoAnswerEndsAsSoonAsEveryProbeHasFailed) {
    risposte->tabella = {{{tb.ip, pariTb.ip}, {50ms, false}}, {{wifi.ip, pariWifi.ip}, {80ms, false}}};
    const auto inizio = Orologio::now();
    EXPECT_FALSE(Percorsi::corsa({pariTb, pariWifi}, 7000, {tb, wifi}, std::nullopt, Percorsi::attesaLungaMs,
                                 Risposte::sonda(risposte)));
    EXPECT_LT(Orologio::now() - inizio, 2s) << "well before time-out + 800 ms";
}

TEST_F(Corsa, SilentPeerEndsByTheTimeOutPlusTheMarginAndProbesGiveTheirPlacesBack) {
    risposte->tabella = {{{tb.ip, pariTb.ip}, {1500ms, true}}};
    const auto inizio = Orologio::now();
    EXPECT_FALSE(Percorsi::corsa({pariTb}, 7000, {tb}, std::nullopt, 100, Risposte::sonda(risposte)));
    const auto durata = Orologio::now() - inizio;
    EXPECT_GE(durata, 900ms);
    EXPECT_LT(durata, 1400ms);
    EXPECT_EQ(Cancello::condiviso().liberi(), Percorsi::postiMassimi - 1) << "the late probe still holds its place";
}

TEST_F(Corsa, PortZeroFailsEveryRealProbe) {
    const InterfacciaCavo lo{"lo", T::ethernet, "lo", "127.0.0.1"};
    const auto inizio = Orologio::now();
    EXPECT_FALSE(Percorsi::corsa({{T::ethernet, "10.0.0.1"}}, 0, {lo}, std::nullopt, 1200));
    EXPECT_LT(Orologio::now() - inizio, 800ms);
}

TEST_F(Corsa, AtMostSixtyFourProbesTheBestPairs) {
    std::vector<InterfacciaCavo> proprie = {{"wlan0", T::wifi, "wlan0", "192.168.1.5"}};
    for (int i = 1; i <= 7; ++i)
        proprie.push_back({"eth" + std::to_string(i), T::ethernet, "", "10.0." + std::to_string(i) + ".1"});
    std::vector<Candidato> candidati;
    for (int c = 0; c < 9; ++c)
        candidati.push_back({T::ethernet, "10.0.9." + std::to_string(c + 1)});

    struct Conta {
        std::mutex serratura;
        int inVolo = 0, massimo = 0;
        std::set<std::pair<std::string, std::string>> provate;
    };
    auto conta = std::make_shared<Conta>();
    auto sonda = [conta](const InterfacciaCavo& propria, const Candidato& candidato, int, std::int32_t) {
        {
            std::lock_guard lock(conta->serratura);
            conta->massimo = std::max(conta->massimo, ++conta->inVolo);
            conta->provate.insert({propria.ip, candidato.ip});
        }
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(conta->serratura);
        --conta->inVolo;
        return false;
    };
    EXPECT_FALSE(Percorsi::corsa(candidati, 7000, proprie, std::nullopt, 1200, sonda));
    std::lock_guard lock(conta->serratura);
    EXPECT_LE(conta->massimo, 64);
    ASSERT_EQ(conta->provate.size(), 64u) << "72 pairs, 64 probed";
    // The eight left out are the mixed pairs (rank 3) of the later candidates.
    for (int c = 1; c < 9; ++c)
        EXPECT_FALSE(conta->provate.count({"192.168.1.5", candidati[c].ip})) << c;
    EXPECT_TRUE(conta->provate.count({"192.168.1.5", candidati[0].ip}));
}

TEST_F(Corsa, OrderNumbersDoNotCollideWithManyOwnInterfaces) {
    std::vector<InterfacciaCavo> proprie;
    for (int i = 0; i < 20; ++i)
        proprie.push_back({"eth" + std::to_string(i), T::ethernet, "", "10.0." + std::to_string(i) + ".1"});
    // A slower Thunderbolt probe that fails keeps the race open until both
    // wired answers are in, so only the order numbers choose between them.
    proprie.push_back({"tb0", T::thunderbolt, "", "10.9.0.1"});
    const Candidato primo{T::ethernet, "10.1.0.1"}, secondo{T::ethernet, "10.1.0.2"};
    // Own interface 19 to the peer's first candidate and own interface 0 to its
    // second: the peer's order comes before the own order.
    risposte->tabella = {{{proprie[19].ip, primo.ip}, {0ms, true}},
                         {{proprie[0].ip, secondo.ip}, {0ms, true}},
                         {{"10.9.0.1", primo.ip}, {300ms, false}},
                         {{"10.9.0.1", secondo.ip}, {300ms, false}}};
    const auto percorso = Percorsi::corsa({primo, secondo}, 7000, proprie, std::nullopt, 1200, Risposte::sonda(risposte));
    ASSERT_TRUE(percorso);
    EXPECT_EQ(percorso->ip, primo.ip);
    EXPECT_EQ(percorso->sorgente, proprie[19].ip);
}

TEST_F(Corsa, SecondRaceWaitsForThePlacesOfTheFirst) {
    std::vector<InterfacciaCavo> proprie;
    for (int i = 0; i < 10; ++i)
        proprie.push_back({"eth" + std::to_string(i), T::ethernet, "", "10.0." + std::to_string(i) + ".1"});
    std::vector<Candidato> quattro, tre;
    for (int c = 0; c < 4; ++c)
        quattro.push_back({T::ethernet, "10.2.0." + std::to_string(c + 1)});
    for (int c = 0; c < 3; ++c)
        tre.push_back({T::ethernet, "10.3.0." + std::to_string(c + 1)});

    struct Blocco {
        std::mutex serratura;
        std::condition_variable cambiato;
        bool liberato = false;
        bool secondaPrimaDelRilascio = false;
    };
    auto blocco = std::make_shared<Blocco>();
    auto trattenuta = [blocco](const InterfacciaCavo&, const Candidato&, int, std::int32_t) {
        std::unique_lock lock(blocco->serratura);
        blocco->cambiato.wait(lock, [&] { return blocco->liberato; });
        return false;
    };
    auto seconda = [blocco](const InterfacciaCavo&, const Candidato&, int, std::int32_t) {
        std::lock_guard lock(blocco->serratura);
        if (!blocco->liberato)
            blocco->secondaPrimaDelRilascio = true;
        return false;
    };
    // 40 places held past the first race's return, then a race of 30.
    EXPECT_FALSE(Percorsi::corsa(quattro, 7000, proprie, std::nullopt, 50, trattenuta));
    EXPECT_EQ(Cancello::condiviso().liberi(), 24);
    std::thread altra([&] { EXPECT_FALSE(Percorsi::corsa(tre, 7000, proprie, std::nullopt, 1200, seconda)); });
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard lock(blocco->serratura);
        blocco->liberato = true;
    }
    blocco->cambiato.notify_all();
    altra.join();
    std::lock_guard lock(blocco->serratura);
    EXPECT_FALSE(blocco->secondaPrimaDelRilascio);
}

// A listener on the loopback: answering, or silent with a full accept queue.
class Ascolto {
public:
    explicit Ascolto(bool silenzioso) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t lunghezza = sizeof indirizzo;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo);
        ::listen(fd_, silenzioso ? 0 : 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
        porta_ = ntohs(indirizzo.sin_port);
        if (silenzioso) {
            // One connection left unaccepted fills the queue: later SYNs are dropped.
            riempimento_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(riempimento_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo);
        }
    }
    ~Ascolto() {
        ::close(fd_);
        if (riempimento_ >= 0)
            ::close(riempimento_);
    }
    int porta() const { return porta_; }

private:
    int fd_ = -1, riempimento_ = -1, porta_ = 0;
};

TEST(Bussa, RealProbesOnTheLoopback) {
    Ascolto aperto(false);
    EXPECT_TRUE(Percorsi::bussa("127.0.0.1", "127.0.0.1", aperto.porta(), 1000, "lo"));
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.1", aperto.porta(), 1000, "no-such-if")) << "bound to its interface";
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.1", aperto.porta(), 1000, ""));
    EXPECT_FALSE(Percorsi::bussa("10.255.255.1", "127.0.0.1", aperto.porta(), 1000, "lo")) << "not an own address";
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.x", aperto.porta(), 1000, "lo"));
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.1", 0, 1000, "lo"));
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.1", 65536, 1000, "lo"));

    const int chiusa = [] {
        Ascolto temporaneo(false);
        return temporaneo.porta();
    }();
    const auto inizio = Orologio::now();
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.1", chiusa, 3000, "lo"));
    EXPECT_LT(Orologio::now() - inizio, 1s) << "a refusal ends the probe at once";
}

TEST(Bussa, SilentListenerTimesOut) {
    Ascolto muto(true);
    const auto inizio = Orologio::now();
    EXPECT_FALSE(Percorsi::bussa("127.0.0.1", "127.0.0.1", muto.porta(), 300, "lo"));
    const auto durata = Orologio::now() - inizio;
    EXPECT_GE(durata, 290ms);
    EXPECT_LT(durata, 900ms);
}

} // namespace
} // namespace orvanto
