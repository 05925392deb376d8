#pragma once

// For tests only: what a discovery's tests stand on. An in-process directory
// on a manual clock, a scripted probe for the route races, and the peers
// that other machines announce.

#include "foundation/network/SondaDiProva.hpp"
#include "platform/discovery/DirectoryDiProva.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// This machine's own interfaces in the discovery tests.
namespace InterfacceDiProva {
inline const InterfacciaCavo ponte{"thunderbolt0", TipoCollegamento::thunderbolt, "thunderbolt0", "169.254.3.4"};
inline const InterfacciaCavo porta{"enp3s0", TipoCollegamento::ethernet, "enp3s0", "192.168.1.5"};
inline const InterfacciaCavo aria{"wlp2s0", TipoCollegamento::wifi, "wlp2s0", "192.168.50.40"};
} // namespace InterfacceDiProva

inline TxtRecord recordDiProva(std::initializer_list<std::pair<std::string, std::string>> voci) {
    TxtRecord txt;
    for (const auto& [chiave, valore] : voci)
        txt.items.push_back({chiave, TxtRecord::Bytes(valore.begin(), valore.end())});
    return txt;
}

// A handed route whose short race found nothing better: the long race
// decides whether the peer is lost or handed on again over Wi-Fi.
struct CasoLungo {
    const char* caso;
    std::set<std::string> brevi, lunghe;
    bool perso;
};

inline const std::vector<CasoLungo> casiLunghi{{"ShortEmptyLongEmpty", {}, {}, true},
                                               {"ShortWorseLongEmpty", {"192.168.50.9"}, {}, true},
                                               {"ShortEmptyLongWorse", {}, {"192.168.50.9"}, false}};

inline std::string nomeCaso(const ::testing::TestParamInfo<CasoLungo>& info) { return info.param.caso; }

// Banco is the test's fixture: it holds `scoperta`, the peers handed on as
// `trovati`, and names in `corseInCorso` the discovery's count of races.
template <class Banco>
class BancoScoperta : public ::testing::Test {
public:
    ManualClock orologio;
    MainQueue coda{orologio};
    DirectoryDiProva directory{coda};
    std::shared_ptr<Copione> copione = std::make_shared<Copione>();
    std::vector<std::string> persi;
    std::map<std::string, std::unique_ptr<ServiceDirectory::Publication>> pari;

    Percorsi::Sonda sonda() const {
        return [c = copione](const InterfacciaCavo& propria, const Candidato& candidato, int,
                             std::int32_t attesaMs) { return c->sonda(propria, candidato, attesaMs); };
    }

    // Races held by the script are let go, so that none outlives the test.
    void TearDown() override {
        copione->sblocca();
        banco().scoperta.reset();
        EXPECT_TRUE(GlobalQueue::waitIdle(std::chrono::seconds(10)));
    }

    void pubblica(const std::string& nome, TxtRecord txt, std::uint16_t numero = 4000) {
        pari[nome] = directory.publish(std::string(Banco::tipo), nome, numero, std::move(txt), {});
    }

    bool aspetta(const std::function<bool()>& fatto) { return coda.runUntil(fatto, std::chrono::seconds(15)); }

    // Until every race and resolution begun so far has ended.
    bool quieto() {
        return aspetta([&] {
            return (*banco().scoperta.*Banco::corseInCorso)() == 0 && directory.risoluzioniInVolo == 0;
        });
    }

    // Runs what is due and what that posts in turn.
    void avanza(Clock::Duration quanto) {
        orologio.advance(quanto);
        for (int giro = 0; giro < 4; ++giro)
            coda.drain();
    }

    // One peer found over Ethernet, everything settled.
    void studioTrovato(const std::string& ips = "eth:192.168.1.7") {
        copione->raggiungibili({"192.168.1.7"});
        banco().pubblica("Studio", ips);
        banco().scoperta->cerca();
        ASSERT_TRUE(aspetta([&] { return banco().trovati.size() == 1; }));
        ASSERT_TRUE(quieto());
        ASSERT_TRUE(banco().trovati[0].percorso);
        ASSERT_EQ(banco().trovati[0].percorso->tipo, TipoCollegamento::ethernet);
    }

    // The peer as `studioTrovato` announced it, with its route over Ethernet.
    void studioComeAnnunciato() {
        const auto& studio = banco().trovati[0];
        EXPECT_EQ(studio.servizio, "Studio");
        EXPECT_EQ(studio.nome, "Studio di Anna");
        EXPECT_EQ(studio.porta, 4000);
        EXPECT_EQ(studio.percorso->sorgente, "192.168.1.5");
        EXPECT_EQ(studio.percorso->ip, "192.168.1.7");
    }

    // The long race's outcome, once it came.
    void esitoLungo(const CasoLungo& caso) {
        if (caso.perso) {
            ASSERT_TRUE(aspetta([&] { return !persi.empty(); }));
            EXPECT_EQ(persi, std::vector<std::string>{"Studio"});
            EXPECT_EQ(banco().trovati.size(), 1u);
        } else {
            ASSERT_TRUE(aspetta([&] { return banco().trovati.size() == 2; }));
            EXPECT_EQ(banco().trovati[1].percorso->tipo, TipoCollegamento::wifi);
            EXPECT_TRUE(persi.empty());
        }
    }

private:
    Banco& banco() { return static_cast<Banco&>(*this); }
};

} // namespace orvanto
