#include "screen/ScopertaSchermo.hpp"

#include "foundation/network/BancoScoperta.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TC = TipoCollegamento;

using namespace InterfacceDiProva;

class Ricerca : public BancoScoperta<Ricerca> {
public:
    static constexpr std::string_view tipo = ScopertaSchermo::tipoServizio;
    static constexpr auto corseInCorso = &ScopertaSchermo::verificheInCorso;
    std::shared_ptr<ScopertaSchermo> scoperta =
        ScopertaSchermo::crea(directory, coda,
                              {.nomeDelComputer = [] { return std::string("Questo computer"); },
                               .modello = [] { return std::string("Mac"); },
                               .sonda = sonda()});
    std::vector<DispositivoSchermo> trovati;

    void SetUp() override {
        scoperta->interfacceAmmesse = [] { return std::vector<InterfacciaCavo>{porta, ponte, aria}; };
        scoperta->suTrovato = [this](const DispositivoSchermo& d) { trovati.push_back(d); };
        scoperta->suPerso = [this](const std::string& s) { persi.push_back(s); };
    }

    using BancoScoperta::pubblica;
    void pubblica(const std::string& nome, const std::string& ips) {
        pubblica(nome, recordDiProva({{"ips", ips}, {"nome", nome + " di Anna"}, {"dev", "mac"}}));
    }
};

TEST_F(Ricerca, FirstRouteHandsTheScreenOnceAndTheOwnRecordNever) {
    ASSERT_TRUE(scoperta->annuncia(4000));
    studioTrovato();
    EXPECT_EQ(directory.risoluzioni, 2) << "the own service is resolved too";
    studioComeAnnunciato();
    ASSERT_EQ(scoperta->dispositivi().size(), 1u);
    EXPECT_EQ(scoperta->dispositivi()[0].servizio, "Studio");
}

class RicercaLunga : public Ricerca, public ::testing::WithParamInterface<CasoLungo> {};

TEST_P(RicercaLunga, ShortCheckKeepsAHandedScreenAndTheLongOneDecides) {
    const auto& caso = GetParam();
    studioTrovato("eth:192.168.1.7,wifi:192.168.50.9");

    copione->raggiungibili(caso.brevi, caso.lunghe);
    const int lunghePrima = copione->lunghe();
    scoperta->verificaTutti();
    ASSERT_TRUE(quieto());
    EXPECT_TRUE(persi.empty());
    EXPECT_EQ(trovati.size(), 1u);
    ASSERT_EQ(scoperta->dispositivi().size(), 1u);
    EXPECT_EQ(scoperta->dispositivi()[0].percorso->tipo, TC::ethernet);

    avanza(1s);
    ASSERT_NO_FATAL_FAILURE(esitoLungo(caso));
    EXPECT_GT(copione->lunghe(), lunghePrima);
}

INSTANTIATE_TEST_SUITE_P(Casi, RicercaLunga, ::testing::ValuesIn(casiLunghi), nomeCaso);

TEST_F(Ricerca, ABetterRankReplacesTheRouteAndHandsTheScreenAgain) {
    studioTrovato("tb:169.254.9.9,eth:192.168.1.7");
    copione->raggiungibili({"192.168.1.7", "169.254.9.9"});
    scoperta->verificaTutti();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    EXPECT_EQ(trovati[1].percorso->tipo, TC::thunderbolt);
    EXPECT_EQ(trovati[1].percorso->sorgente, "169.254.3.4");
}

TEST_F(Ricerca, RequestsDuringARaceGiveExactlyOneRepeat) {
    studioTrovato();
    const int prima = copione->prove("192.168.1.5", "192.168.1.7");
    for (int i = 0; i < 4; ++i)
        scoperta->verificaTutti();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(copione->prove("192.168.1.5", "192.168.1.7"), prima + 2);
    EXPECT_EQ(trovati.size(), 1u) << "same route, port and name: not handed again";
}

TEST_F(Ricerca, RemovalWithdrawsOnceAnswersWaitersAndMakesTheRaceStale) {
    studioTrovato();
    copione->blocca();
    std::vector<std::optional<DispositivoSchermo>> risposte;
    scoperta->verificaOra("Studio", false, [&](const auto& d) { risposte.push_back(d); });
    ASSERT_EQ(scoperta->verificheInCorso(), 1u);
    pari.erase("Studio");
    ASSERT_TRUE(aspetta([&] { return !persi.empty(); }));
    EXPECT_EQ(persi, std::vector<std::string>{"Studio"});
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_FALSE(risposte[0]);

    copione->raggiungibili({"192.168.1.7", "192.168.1.8"});
    copione->sblocca();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 1u);
    EXPECT_EQ(persi.size(), 1u);
    EXPECT_TRUE(scoperta->dispositivi().empty());
}

TEST_F(Ricerca, ANinthWaiterIsAnsweredAtOnce) {
    studioTrovato();
    copione->blocca();
    std::vector<std::pair<int, bool>> risposte;
    for (int i = 1; i <= 9; ++i)
        scoperta->verificaOra("Studio", false, [&, i](const auto& d) { risposte.emplace_back(i, d.has_value()); });
    EXPECT_EQ(risposte, (std::vector<std::pair<int, bool>>{{9, false}}));
    copione->sblocca();
    ASSERT_TRUE(aspetta([&] { return risposte.size() == 9; }));
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(risposte[static_cast<std::size_t>(i)], std::make_pair(i, true));
}

TEST_F(Ricerca, StoppingAnswersEveryWaiterWithNoneInOrder) {
    studioTrovato();
    copione->blocca();
    std::vector<std::pair<int, bool>> risposte;
    scoperta->verificaOra("Studio", false, [&](const auto& d) { risposte.emplace_back(1, d.has_value()); });
    scoperta->verificaOra("Studio", false, [&](const auto& d) { risposte.emplace_back(2, d.has_value()); });
    scoperta->fermaRicerca();
    EXPECT_TRUE(risposte.empty()) << "answered from the queue, not inside the stop";
    ASSERT_TRUE(aspetta([&] { return risposte.size() == 2; }));
    EXPECT_EQ(risposte, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));

    copione->sblocca();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 1u);
    EXPECT_TRUE(persi.empty());
    EXPECT_TRUE(scoperta->dispositivi().empty());
}

TEST_F(Ricerca, PanelAloneIsHandedOnWithoutARaceNewAddressesRaceAgain) {
    studioTrovato();
    const int prima = copione->prove("192.168.1.5", "192.168.1.7");
    ASSERT_TRUE(pari["Studio"]->updateTxt(
        recordDiProva({{"ips", "eth:192.168.1.7"}, {"nome", "Studio di Anna"}, {"pan", "1170x2532"}})));
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    EXPECT_EQ(trovati[1].pannello, std::make_pair(1170.0, 2532.0));
    EXPECT_EQ(scoperta->verificheInCorso(), 0u);
    EXPECT_EQ(copione->prove("192.168.1.5", "192.168.1.7"), prima);

    ASSERT_TRUE(pari["Studio"]->updateTxt(
        recordDiProva({{"ips", "eth:192.168.1.7,eth:192.168.1.8"}, {"nome", "Studio di Anna"}, {"pan", "1170x2532"}})));
    ASSERT_TRUE(aspetta([&] { return copione->prove("192.168.1.5", "192.168.1.8") > 0; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 2u) << "the route did not change";
}

TEST_F(Ricerca, OnDemandCheckAnswersUnknownAtOnceAndAKnownOneAfterResolving) {
    std::vector<std::optional<DispositivoSchermo>> risposte;
    scoperta->verificaOra("Nessuno", true, [&](const auto& d) { risposte.push_back(d); });
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_FALSE(risposte[0]);

    studioTrovato();
    risposte.clear();
    const int risoluzioni = directory.risoluzioni;
    scoperta->verificaOra("Studio", true, [&](const auto& d) { risposte.push_back(d); });
    EXPECT_TRUE(risposte.empty());
    EXPECT_EQ(directory.risoluzioni, risoluzioni + 1);
    ASSERT_TRUE(aspetta([&] { return !risposte.empty(); }));
    ASSERT_TRUE(risposte[0]);
    EXPECT_EQ(risposte[0]->percorso->ip, "192.168.1.7");
}

TEST_F(Ricerca, UnforcedReReadsWaitTwentyFiveSecondsForcedOnesDoNot) {
    copione->raggiungibili({});
    pubblica("Studio", "eth:192.168.1.7");
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni == 2; })) << "found, then re-read after no route";
    ASSERT_TRUE(quieto());

    scoperta->verificaTutti();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(directory.risoluzioni, 2) << "a second unforced re-read within 25 s";

    scoperta->rileggiTutti();
    EXPECT_EQ(directory.risoluzioni, 3);
    ASSERT_TRUE(quieto());

    avanza(25s);
    scoperta->verificaTutti();
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni == 4; }));
    EXPECT_TRUE(trovati.empty());
}

TEST_F(Ricerca, AFailedResolutionOfARoutedScreenKeepsItAndChecksAgain) {
    studioTrovato();
    const int prima = copione->prove("192.168.1.5", "192.168.1.7");
    directory.risoluzioniFallite = true;
    scoperta->rileggiTutti();
    ASSERT_TRUE(aspetta([&] { return copione->prove("192.168.1.5", "192.168.1.7") > prima; }));
    ASSERT_TRUE(quieto());
    EXPECT_TRUE(persi.empty());
    EXPECT_EQ(scoperta->dispositivi().size(), 1u);
}

TEST_F(Ricerca, ASeriesReReadsAtItsStepsAndANewSeriesReplacesIt) {
    studioTrovato();
    const int prima = directory.risoluzioni;
    scoperta->avviaSerieCavo();
    coda.drain();
    EXPECT_EQ(directory.risoluzioni, prima + 1) << "the step at 0 s";
    ASSERT_TRUE(quieto());
    avanza(4s);
    EXPECT_EQ(directory.risoluzioni, prima + 2) << "the step at 4 s";
    ASSERT_TRUE(quieto());

    scoperta->avviaSerieCavo();
    coda.drain();
    EXPECT_EQ(directory.risoluzioni, prima + 3);
    ASSERT_TRUE(quieto());
    avanza(6s); // the old series' 10 s step and the new one's 4 s step
    EXPECT_EQ(directory.risoluzioni, prima + 4);
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 1u) << "re-reads that change nothing hand nothing on";
}

TEST_F(Ricerca, StartingAgainFromScratchFindsAndHandsOnAgain) {
    studioTrovato();
    scoperta->ricomincia();
    EXPECT_TRUE(scoperta->dispositivi().empty());
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    EXPECT_TRUE(persi.empty());

    const int prima = directory.risoluzioni;
    scoperta->riapriRicerca();
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni > prima; })) << "found and resolved again";
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->dispositivi().size(), 1u) << "reopening keeps what was seen";
    EXPECT_EQ(trovati.size(), 2u);
}

TEST_F(Ricerca, ManyAnnouncedServicesAreBounded) {
    copione->raggiungibili({});
    for (int i = 0; i < 100; ++i)
        pubblica("S" + std::to_string(100 + i), "eth:192.168.1." + std::to_string(100 + i));
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return scoperta->scartati() == 36; }));
    EXPECT_EQ(scoperta->serviziTenuti(), 64u);
    ASSERT_TRUE(quieto());
    EXPECT_LE(directory.massimoInVolo, 16);
    EXPECT_EQ(scoperta->serviziTenuti(), 64u);
}

} // namespace
} // namespace orvanto
