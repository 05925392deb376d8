#include "screen/ScopertaSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/discovery/DirectoryDiProva.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TC = TipoCollegamento;

const InterfacciaCavo cavoPonte{"thunderbolt0", TC::thunderbolt, "thunderbolt0", "169.254.3.4"};
const InterfacciaCavo cavoPorta{"enp3s0", TC::ethernet, "enp3s0", "192.168.1.5"};
const InterfacciaCavo cavoFilo{"br0", TC::altro, "br0", "10.0.0.9"};
const InterfacciaCavo cavoAria{"wlp2s0", TC::wifi, "wlp2s0", "192.168.1.40"};

constexpr int codiceErrore = DirectoryDiProva::codiceErrore;

class Annuncio : public ::testing::Test {
protected:
    ManualClock orologio;
    MainQueue coda{orologio};
    DirectoryDiProva directory{coda};
    std::string nomeDelComputer = "Studio di Anna";
    std::string modello = "MacBookPro18-3";
    std::vector<InterfacciaCavo> proprie{cavoPorta};
    std::shared_ptr<ScopertaSchermo> scoperta =
        ScopertaSchermo::crea(directory, coda, {.nomeDelComputer = [this] { return nomeDelComputer; },
                                                .modello = [this] { return modello; },
                                                .sonda = {}});
    std::vector<std::pair<bool, std::string>> esiti;
    std::set<std::string> inRete; // what a browser of the same directory sees now
    std::unique_ptr<ServiceDirectory::Browse> esploratore;

    void SetUp() override {
        scoperta->interfacceAmmesse = [this] { return proprie; };
        scoperta->suAnnuncio = [this](bool ok, const std::string& testo) { esiti.emplace_back(ok, testo); };
        esploratore = directory.browse(std::string(ScopertaSchermo::tipoServizio),
                                       {.found = [this](const auto& s) { inRete.insert(s.name); },
                                        .removed = [this](const auto& s) { inRete.erase(s.name); },
                                        .failed = {}, .offline = {}});
    }

    // Runs what is due and what that posts in turn (a publication's events).
    void avanza(Clock::Duration quanto) {
        orologio.advance(quanto);
        for (int giro = 0; giro < 4; ++giro)
            coda.drain();
    }

    BigliettoTXT::Mappa datiTXT() { return BigliettoTXT::decodifica(scoperta->datiTXT(nomeDelComputer)); }
};

std::optional<std::string> valore(const BigliettoTXT::Mappa& txt, const std::string& chiave) {
    const auto voce = txt.find(chiave);
    if (voce == txt.end())
        return std::nullopt;
    return std::string(voce->second.begin(), voce->second.end());
}

TEST_F(Annuncio, RecordListsOwnAddressesByRankWithTheSingleKeys) {
    struct Caso {
        const char* caso;
        std::vector<InterfacciaCavo> proprie;
        std::string ips;
        std::optional<std::string> tb, eth, wifi;
    };
    const std::vector<Caso> casi = {
        {"Wi-Fi, Ethernet and Thunderbolt, sorted by rank", {cavoAria, cavoPorta, cavoPonte},
         "tb:169.254.3.4,eth:192.168.1.5,wifi:192.168.1.40", "169.254.3.4", "192.168.1.5", "192.168.1.40"},
        {"Wi-Fi only", {cavoAria}, "wifi:192.168.1.40", std::nullopt, std::nullopt, "192.168.1.40"},
        {"another wire", {cavoAria, cavoFilo}, "cavo:10.0.0.9,wifi:192.168.1.40", std::nullopt, "10.0.0.9", "192.168.1.40"},
        {"Ethernet before another wire", {cavoFilo, cavoPorta}, "cavo:10.0.0.9,eth:192.168.1.5", std::nullopt, "10.0.0.9",
         std::nullopt},
    };
    for (const auto& caso : casi) {
        proprie = caso.proprie;
        const auto txt = datiTXT();
        EXPECT_EQ(valore(txt, "ips"), caso.ips) << caso.caso;
        EXPECT_EQ(valore(txt, "tb_ip"), caso.tb) << caso.caso;
        EXPECT_EQ(valore(txt, "eth_ip"), caso.eth) << caso.caso;
        EXPECT_EQ(valore(txt, "wifi_ip"), caso.wifi) << caso.caso;
        EXPECT_EQ(valore(txt, "io"), Percorsi::gettone());
        EXPECT_EQ(valore(txt, "nome"), "Studio di Anna");
        EXPECT_EQ(valore(txt, "ver"), "1");
        EXPECT_EQ(valore(txt, "dev"), "mac");
        EXPECT_EQ(valore(txt, "mod"), "MacBookPro18-3");
        EXPECT_EQ(valore(txt, "scr"), CodiceSchermo::corrente());
        EXPECT_EQ(valore(txt, "aud"), "1");
    }
}

TEST_F(Annuncio, ManyAddressesStopAtEightItemsAndTheTextLimit) {
    proprie.clear();
    for (int i = 1; i <= 10; ++i)
        proprie.push_back({"enp" + std::to_string(i), TC::ethernet, "enp", "192.168.100." + std::to_string(100 + i)});
    proprie.push_back(cavoAria);
    const auto ips = valore(datiTXT(), "ips").value_or("");
    EXPECT_LE(ips.size(), 240u);
    const auto letti = Percorsi::candidati(ips);
    EXPECT_EQ(letti.size(), 8u);
    EXPECT_EQ(letti.front().ip, "192.168.100.101");
    EXPECT_EQ(valore(datiTXT(), "wifi_ip"), "192.168.1.40") << "single keys still name the first of each kind";
}

TEST_F(Annuncio, EmptyModelIsLeftOut) {
    modello.clear();
    EXPECT_FALSE(valore(datiTXT(), "mod"));
}

TEST_F(Annuncio, LongComputerNameIsCutToWholeCharactersAndStillPublished) {
    // Sixty characters of five bytes each: an "e" with two combining marks.
    nomeDelComputer.clear();
    for (int i = 0; i < 60; ++i)
        nomeDelComputer += "e\xCC\x81\xCC\x81";
    ASSERT_EQ(nomeDelComputer.size(), 300u);
    const auto nome = valore(datiTXT(), "nome").value_or("");
    EXPECT_EQ(nome, nomeDelComputer.substr(0, 250));

    ASSERT_TRUE(scoperta->annuncia(5000));
    coda.drain();
    ASSERT_EQ(inRete.size(), 1u);
    EXPECT_EQ(*inRete.begin(), nomeDelComputer.substr(0, 60)) << "an instance name is one DNS label";
    EXPECT_TRUE(esiti.empty());
}

TEST_F(Annuncio, OnlyANewCandidateTextMakesThePublishedRecordOld) {
    ASSERT_TRUE(scoperta->annuncia(5000));
    EXPECT_EQ(scoperta->firmaPubblicata(), "eth:192.168.1.5");
    nomeDelComputer = "Altro nome";
    EXPECT_FALSE(scoperta->annuncioCambiato());
    proprie.push_back(cavoAria);
    EXPECT_TRUE(scoperta->annuncioCambiato());
    scoperta->aggiornaTXT();
    EXPECT_FALSE(scoperta->annuncioCambiato());
    EXPECT_EQ(scoperta->firmaPubblicata(), "eth:192.168.1.5,wifi:192.168.1.40");
}

TEST_F(Annuncio, WithoutAllowedInterfacesNothingIsPublished) {
    proprie.clear();
    EXPECT_FALSE(scoperta->annuncia(5000));
    EXPECT_EQ(directory.pubblicazioni, 0);
    EXPECT_FALSE(scoperta->annunciando());
}

TEST_F(Annuncio, FailuresRetryThreeTimesThenReportOnceWithTheCode) {
    directory.pubblicazioniFallite = 10;
    ASSERT_TRUE(scoperta->annuncia(5000));
    coda.drain();
    for (const auto ritardo : {1500ms, 3000ms, 4500ms}) {
        const int prima = directory.pubblicazioni;
        avanza(ritardo - 1ms);
        EXPECT_EQ(directory.pubblicazioni, prima) << "too early for the retry after " << ritardo.count() << " ms";
        avanza(1ms);
        coda.drain();
        EXPECT_EQ(directory.pubblicazioni, prima + 1) << ritardo.count();
    }
    avanza(60s);
    EXPECT_EQ(directory.pubblicazioni, 4) << "no fifth attempt";
    using Esito = std::pair<bool, std::string>;
    EXPECT_EQ(esiti, (std::vector<Esito>{{false, ""},
                                         {false, ""},
                                         {false, ""},
                                         {false, L10n::format("sc.annuncio.fallito", {codiceErrore})}}));
    EXPECT_NE(esiti.back().second.find("-7"), std::string::npos) << esiti.back().second;
}

TEST_F(Annuncio, SuccessAfterTwoFailuresReportsOnce) {
    directory.pubblicazioniFallite = 2;
    ASSERT_TRUE(scoperta->annuncia(5000));
    coda.drain();
    avanza(1500ms);
    avanza(3000ms);
    ASSERT_EQ(inRete.size(), 1u);
    using Esito = std::pair<bool, std::string>;
    EXPECT_EQ(esiti, (std::vector<Esito>{{false, ""}, {false, ""}, {true, ""}}));
    EXPECT_EQ(scoperta->tentativiAnnuncio(), 0);
    EXPECT_EQ(scoperta->portaDaAnnunciare(), 5000);
}

TEST_F(Annuncio, StoppingDuringAPendingRetryCancelsIt) {
    directory.pubblicazioniFallite = 1;
    ASSERT_TRUE(scoperta->annuncia(5000));
    coda.drain();
    ASSERT_EQ(scoperta->tentativiAnnuncio(), 1);
    scoperta->smettiDiAnnunciare();
    EXPECT_EQ(scoperta->tentativiAnnuncio(), 0);
    avanza(10s);
    EXPECT_EQ(directory.pubblicazioni, 1);
    EXPECT_TRUE(inRete.empty());

    // A new start, armed before the old retry's moment, is not restarted by it.
    directory.pubblicazioniFallite = 1;
    ASSERT_TRUE(scoperta->annuncia(5000));
    coda.drain();
    scoperta->smettiDiAnnunciare();
    ASSERT_TRUE(scoperta->annuncia(5000));
    coda.drain();
    avanza(10s);
    EXPECT_EQ(directory.pubblicazioni, 3);
    EXPECT_EQ(inRete.size(), 1u);
}

} // namespace
} // namespace orvanto
