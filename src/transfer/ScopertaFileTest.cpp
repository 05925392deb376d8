#include "transfer/ScopertaFile.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/BancoScoperta.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace InterfacceDiProva;
using Tc = TipoCollegamento;

std::optional<std::string> valore(const std::vector<BigliettoTXT::Byte>& wire, const std::string& chiave) {
    return ScopertaFile::valoreTXT(BigliettoTXT::decodifica(wire), chiave);
}

class Scoperta : public BancoScoperta<Scoperta> {
  public:
    static constexpr std::string_view tipo = ScopertaFile::tipo;
    static constexpr auto corseInCorso = &ScopertaFile::corseInCorso;
    std::string nomeDelComputer = "Questo Mac";
    std::vector<InterfacciaCavo> cablate{ponte, porta};
    std::shared_ptr<ScopertaFile> scoperta =
        ScopertaFile::crea(directory, coda,
                           {.nomeDelComputer = [this] { return nomeDelComputer; },
                            .cablate = [this] { return cablate; },
                            .sonda = sonda(),
                            .registra = {}});
    std::vector<MacTrovato> trovati;
    std::vector<std::pair<bool, std::string>> esiti;

    void SetUp() override {
        scoperta->suTrovato = [this](const MacTrovato& m) { trovati.push_back(m); };
        scoperta->suPerso = [this](const std::string& s) { persi.push_back(s); };
        scoperta->suAnnuncio = [this](bool ok, const std::string& testo) { esiti.emplace_back(ok, testo); };
    }

    using BancoScoperta::pubblica;
    void pubblica(const std::string& nome, const std::string& ips) {
        pubblica(nome, recordDiProva(
                           {{"ips", ips}, {"nome", nome + " di Anna"}, {"io", "0a0b0c0d"}, {"ver", "3"}}));
    }

    int corse(const std::string& ip = "192.168.1.7") const { return copione->prove(porta.ip, ip); }
    const MacTrovato* visto(const std::string& servizio) const {
        const auto voce = scoperta->visti().find(servizio);
        return voce == scoperta->visti().end() ? nullptr : &voce->second;
    }
};

// ---- Announcing

TEST_F(Scoperta, TheRecordListsOnlyCableAddressesTheTokenTheNameAndVersion3) {
    const auto wire = scoperta->testoTXT("Questo Mac");
    EXPECT_EQ(valore(wire, "tb_ip"), "169.254.3.4");
    EXPECT_EQ(valore(wire, "eth_ip"), "192.168.1.5");
    EXPECT_EQ(valore(wire, "ips"), "tb:169.254.3.4,eth:192.168.1.5");
    EXPECT_EQ(valore(wire, "io"), Percorsi::gettone());
    EXPECT_EQ(valore(wire, "nome"), "Questo Mac");
    EXPECT_EQ(valore(wire, "ver"), "3");
    EXPECT_EQ(valore(wire, "wifi_ip"), std::nullopt);
    EXPECT_EQ(BigliettoTXT::decodifica(wire).size(), 6u);
}

TEST_F(Scoperta, TheInstanceIsTheComputerNameWithinALabel) {
    nomeDelComputer = std::string(70, 'm');
    ASSERT_TRUE(scoperta->annuncia(4000));
    avanza(0s);
    std::optional<int> porta;
    auto risoluzione = directory.resolve(
        {std::string(63, 'm'), std::string(ScopertaFile::tipo), "local"}, 5s,
        {.resolved = [&](const auto& r) { porta = r.port; }, .txtUpdated = {}, .failed = {}});
    ASSERT_TRUE(aspetta([&] { return porta.has_value(); }));
    EXPECT_EQ(porta, 4000);
    EXPECT_EQ(scoperta->portaDaAnnunciare(), 4000);
}

TEST_F(Scoperta, OnlyWiFiAnnouncesNothing) {
    cablate.clear();
    EXPECT_FALSE(scoperta->annuncia(4000));
    EXPECT_EQ(directory.pubblicazioni, 0);
    EXPECT_FALSE(scoperta->firmaCambiata()) << "nothing held, nothing changed";
}

TEST_F(Scoperta, FailuresAreRetriedAtGrowingStepsTheFourthIsToldWithItsCode) {
    directory.pubblicazioniFallite = 4;
    ASSERT_TRUE(scoperta->annuncia(4000));
    avanza(0s);
    for (const auto& [attesa, pubblicazioni] : {std::pair{1500ms, 2}, {3000ms, 3}, {4500ms, 4}}) {
        avanza(attesa - 1ms);
        EXPECT_EQ(directory.pubblicazioni, pubblicazioni - 1) << "too early at " << attesa.count();
        avanza(1ms);
        EXPECT_EQ(directory.pubblicazioni, pubblicazioni) << "not on time at " << attesa.count();
    }
    const std::string resa =
        L10n::format("ft.err.announce", {std::to_string(DirectoryDiProva::codiceErrore)});
    EXPECT_NE(resa.find("-7"), std::string::npos) << resa;
    EXPECT_EQ(esiti, (std::vector<std::pair<bool, std::string>>{
                         {false, ""}, {false, ""}, {false, ""}, {false, resa}}));
    avanza(30s);
    EXPECT_EQ(directory.pubblicazioni, 4) << "no retry after the fourth";

    // The engine announces again: its success follows failures.
    ASSERT_TRUE(scoperta->annuncia(4000));
    avanza(0s);
    ASSERT_EQ(esiti.size(), 5u);
    EXPECT_EQ(esiti.back(), std::pair(true, std::string()));
    EXPECT_EQ(scoperta->tentativiAnnuncio(), 0);
}

TEST_F(Scoperta, ASuccessAfterARetryIsToldAFirstSuccessNever) {
    ASSERT_TRUE(scoperta->annuncia(4000));
    avanza(0s);
    EXPECT_TRUE(esiti.empty());
    scoperta->ritira();
    directory.pubblicazioniFallite = 1;
    ASSERT_TRUE(scoperta->annuncia(4001));
    avanza(0s);
    avanza(1500ms);
    EXPECT_EQ(esiti, (std::vector<std::pair<bool, std::string>>{{false, ""}, {true, ""}}));
    EXPECT_EQ(scoperta->portaDaAnnunciare(), 4001);
}

TEST_F(Scoperta, CablesGoneWhilePublishedLeaveARecordWithoutAddresses) {
    ASSERT_TRUE(scoperta->annuncia(4000));
    avanza(0s);
    std::optional<TxtRecord> letto;
    auto osservatore = directory.resolve(
        {"Questo Mac", std::string(ScopertaFile::tipo), "local"}, 5s,
        {.resolved = {}, .txtUpdated = [&](const auto& txt) { letto = txt; }, .failed = {}});
    avanza(0s);
    EXPECT_FALSE(scoperta->firmaCambiata());
    cablate.clear();
    EXPECT_TRUE(scoperta->firmaCambiata());
    scoperta->aggiornaTXT();
    EXPECT_FALSE(scoperta->firmaCambiata());
    EXPECT_EQ(scoperta->firmaPubblicata(), "");
    ASSERT_TRUE(aspetta([&] { return letto.has_value(); }));
    const auto wire = *letto->wire();
    EXPECT_EQ(valore(wire, "tb_ip"), std::nullopt);
    EXPECT_EQ(valore(wire, "eth_ip"), std::nullopt);
    // An empty value is left out of the record's bytes.
    EXPECT_EQ(valore(wire, "ips").value_or(""), "");
    EXPECT_EQ(valore(wire, "ver"), "3");
}

TEST_F(Scoperta, ARefusedUpdateKeepsTheChangeAndTheNextOneIsTried) {
    ASSERT_TRUE(scoperta->annuncia(4000));
    avanza(0s);
    cablate = {porta};
    directory.aggiornamentiRifiutati = 1;
    scoperta->aggiornaTXT();
    EXPECT_EQ(scoperta->firmaPubblicata(), "tb:169.254.3.4,eth:192.168.1.5");
    EXPECT_TRUE(scoperta->firmaCambiata());
    scoperta->aggiornaTXT();
    EXPECT_EQ(scoperta->firmaPubblicata(), "eth:192.168.1.5");
    EXPECT_FALSE(scoperta->firmaCambiata());
}

// ---- Reading records

struct Record {
    const char* caso;
    TxtRecord txt;
    std::uint16_t porta = 4000;
    // None: the record is ignored.
    std::optional<std::vector<Candidato>> candidati;
    std::string nome = "Anna";
    std::string dispositivo = "mac";
};

TEST_F(Scoperta, RecordsAreAcceptedOrIgnoredByTheirTokenVersionAddressesAndPort) {
    const std::vector<Candidato> studio{{Tc::ethernet, "192.168.1.7"}};
    const auto con = [](std::initializer_list<std::pair<std::string, std::string>> altre) {
        std::vector<std::pair<std::string, std::string>> voci{{"nome", "Anna"}, {"ips", "eth:192.168.1.7"}};
        std::map<std::string, std::string> tabella(voci.begin(), voci.end());
        tabella["ver"] = "3";
        for (const auto& [k, v] : altre)
            if (v.empty())
                tabella.erase(k);
            else
                tabella[k] = v;
        TxtRecord txt;
        for (const auto& [k, v] : tabella)
            txt.items.push_back({k, TxtRecord::Bytes(v.begin(), v.end())});
        return txt;
    };
    // As long as a record's item can be, a third of it controls: 60 clean characters are kept.
    std::string lungo, pulito;
    for (int i = 0; i < 83; ++i)
        lungo += "ab\x01";
    for (int i = 0; i < 30; ++i)
        pulito += "ab";
    const std::vector<Record> casi{
        {"own token", con({{"io", Percorsi::gettone()}}), 4000, std::nullopt},
        {"version 2", con({{"ver", "2"}}), 4000, std::nullopt},
        {"version 3a", con({{"ver", "3a"}}), 4000, std::nullopt},
        {"no version", con({{"ver", ""}}), 4000, std::nullopt},
        {"version +3", con({{"ver", "+3"}}), 4000, studio},
        {"version 10", con({{"ver", "10"}}), 4000, studio},
        {"only Wi-Fi in ips", con({{"ips", "wifi:192.168.50.9"}, {"eth_ip", "192.168.1.7"}}), 4000, studio},
        {"singles in order", con({{"ips", ""}, {"eth_ip", "192.168.1.7"}, {"tb_ip", "169.254.9.9"}}), 4000,
         std::vector<Candidato>{{Tc::thunderbolt, "169.254.9.9"}, {Tc::ethernet, "192.168.1.7"}}},
        {"outside every own subnet dropped", con({{"ips", "eth:10.0.0.9,eth:192.168.1.7"}}), 4000, studio},
        {"its only address outside", con({{"ips", "eth:10.0.0.9"}}), 4000, std::nullopt},
        {"port 0", con({}), 0, std::nullopt},
        {"dev IPAD", con({{"dev", "IPAD"}}), 4000, studio, "Anna", "ipad"},
        {"dev iPhone", con({{"dev", "iPhone"}}), 4000, studio, "Anna", "iphone"},
        {"dev watch", con({{"dev", "watch"}}), 4000, studio, "Anna", "mac"},
        {"long name with controls", con({{"nome", lungo}}), 4000, studio, pulito},
        {"no name", con({{"nome", ""}}), 4000, studio, "no name"},
    };
    copione->raggiungibili({"192.168.1.7", "169.254.9.9"});
    for (const auto& c : casi)
        pubblica(c.caso, c.txt, c.porta);
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni >= static_cast<int>(casi.size()); }));
    ASSERT_TRUE(quieto());
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        const auto* mac = visto(c.caso);
        if (!c.candidati) {
            EXPECT_EQ(mac, nullptr);
            continue;
        }
        ASSERT_NE(mac, nullptr);
        EXPECT_EQ(mac->candidati, *c.candidati);
        EXPECT_EQ(mac->nome, c.nome);
        EXPECT_EQ(mac->dispositivo, c.dispositivo);
        EXPECT_EQ(mac->porta, c.porta);
        ASSERT_TRUE(mac->percorso);
        EXPECT_EQ(mac->ip(), mac->candidati[0].ip);
        EXPECT_EQ(mac->tipo(), mac->candidati[0].tipo);
    }
    std::set<std::string> annunciati;
    for (const auto& m : trovati)
        annunciati.insert(m.servizio);
    EXPECT_EQ(annunciati.size(), trovati.size()) << "each peer handed on once";
}

TEST_F(Scoperta, ARecordUpdateWithTheSameAddressesStartsNoRaceNewOnesDo) {
    studioTrovato();
    studioComeAnnunciato();
    const int prima = corse();
    pari["Studio"]->updateTxt(
        recordDiProva({{"ips", "eth:192.168.1.7"}, {"nome", "Altro nome"}, {"ver", "3"}}));
    avanza(0s);
    ASSERT_TRUE(quieto());
    EXPECT_EQ(corse(), prima);
    EXPECT_EQ(visto("Studio")->nome, "Studio di Anna") << "a record update does not rename";

    copione->raggiungibili({"169.254.9.9"});
    pari["Studio"]->updateTxt(recordDiProva({{"ips", "tb:169.254.9.9,eth:192.168.1.7"}, {"ver", "3"}}));
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    EXPECT_EQ(trovati[1].tipo(), Tc::thunderbolt);
    EXPECT_EQ(trovati[1].sorgente(), "169.254.3.4");
}

TEST_F(Scoperta, APeerRegisteredAnewOnAnotherPortIsHandedOnWithItsRouteAndThatPort) {
    studioTrovato();
    // Its old records had not expired: the browse tells nothing, the kept resolution answers again.
    directory.riregistra("Studio", 4100);
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati[1].porta, 4100);
    EXPECT_EQ(trovati[1].percorso, trovati[0].percorso);
    EXPECT_EQ(visto("Studio")->porta, 4100);
    EXPECT_TRUE(persi.empty());

    // The same port again is no change.
    const int prima = corse();
    directory.riregistra("Studio", 4100);
    avanza(0s);
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 2u);
    EXPECT_EQ(corse(), prima);
}

// ---- Races

TEST_F(Scoperta, TwoResolutionsInQuickSuccessionRunOneRaceAndOneRerun) {
    copione->raggiungibili({"192.168.1.7"});
    copione->blocca();
    pubblica("Studio", "eth:192.168.1.7");
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return scoperta->corseInCorso() == 1; }));
    // Both own interfaces probe the one address.
    ASSERT_TRUE(copione->aspettaTrattenute(2));
    scoperta->rileggi("Studio");
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni == 2 && directory.risoluzioniInVolo == 0; }));
    EXPECT_EQ(scoperta->corseInCorso(), 1u);
    EXPECT_EQ(corse(), 1);
    copione->sblocca();
    ASSERT_TRUE(aspetta([&] { return corse() == 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(corse(), 2);
    EXPECT_EQ(trovati.size(), 1u);
}

TEST_F(Scoperta, AnEmptyShortRaceKeepsThePathTheLongOneLosesItAndReResolvesEvery25Seconds) {
    studioTrovato();
    copione->raggiungibili({});
    scoperta->riprovaTutti();
    ASSERT_TRUE(quieto());
    EXPECT_TRUE(persi.empty());
    EXPECT_EQ(trovati.size(), 1u);
    EXPECT_EQ(scoperta->elenco().size(), 1u) << "kept meanwhile";
    const int lunghe = copione->lunghe();
    avanza(999ms);
    EXPECT_EQ(copione->lunghe(), lunghe);
    avanza(1ms);
    ASSERT_TRUE(aspetta([&] { return !persi.empty(); }));
    EXPECT_GT(copione->lunghe(), lunghe);
    EXPECT_EQ(persi, std::vector<std::string>{"Studio"});
    ASSERT_TRUE(aspetta([&] { return scoperta->rilettureFatte("Studio") == 1; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(directory.risoluzioni, 2);
    ASSERT_NE(visto("Studio"), nullptr) << "a peer without a path stays seen";
    EXPECT_TRUE(scoperta->elenco().empty());

    avanza(24s);
    scoperta->riprovaTutti();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), 1);
    avanza(1s);
    scoperta->riprovaTutti();
    ASSERT_TRUE(aspetta([&] { return scoperta->rilettureFatte("Studio") == 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(persi.size(), 1u);
}

TEST_F(Scoperta, ThunderboltFoundByAShortRaceSwitchesAtOnceAnotherEthernetWaitsForTheLongRace) {
    studioTrovato("eth:192.168.1.7,tb:169.254.9.9,eth:192.168.1.8");
    copione->raggiungibili({"192.168.1.8"});
    scoperta->riprovaTutti();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 1u) << "another Ethernet path waits";
    EXPECT_EQ(visto("Studio")->ip(), "192.168.1.7");
    avanza(1s);
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    EXPECT_EQ(trovati[1].ip(), "192.168.1.8");
    ASSERT_TRUE(quieto());

    // The clock stands still from here: no long race can run.
    copione->raggiungibili({"192.168.1.8", "169.254.9.9"});
    scoperta->riprovaTutti();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 3; }));
    EXPECT_EQ(trovati[2].tipo(), Tc::thunderbolt);
    EXPECT_EQ(trovati[2].ip(), "169.254.9.9");
    EXPECT_TRUE(persi.empty());
}

TEST_F(Scoperta, RemovingAPeerTellsItsLossOnlyWhenItWasHandedOn) {
    copione->raggiungibili({"192.168.1.7"});
    pubblica("Studio", "eth:192.168.1.7");
    pubblica("Cantina", "eth:192.168.1.9");
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 1; }));
    ASSERT_TRUE(quieto());
    ASSERT_NE(visto("Cantina"), nullptr);
    pari.erase("Cantina");
    ASSERT_TRUE(aspetta([&] { return visto("Cantina") == nullptr; }));
    avanza(0s);
    EXPECT_TRUE(persi.empty());
    pari.erase("Studio");
    ASSERT_TRUE(aspetta([&] { return !persi.empty(); }));
    EXPECT_EQ(persi, std::vector<std::string>{"Studio"});
    EXPECT_TRUE(scoperta->strade().empty());
}

TEST_F(Scoperta, RestartingForgetsPeersSilentlyAndOffersTheRememberedPathToTheNextRace) {
    studioTrovato("eth:192.168.1.8,eth:192.168.1.7");
    EXPECT_EQ(trovati[0].ip(), "192.168.1.7");
    scoperta->riavviaRicerca();
    EXPECT_TRUE(scoperta->visti().empty());
    EXPECT_TRUE(scoperta->annunciati().empty());
    ASSERT_EQ(scoperta->strade().count("Studio"), 1u);
    // Both answer now: the peer's order would take .8, the remembered path wins.
    copione->raggiungibili({"192.168.1.8", "192.168.1.7"});
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati[1].ip(), "192.168.1.7");
    EXPECT_TRUE(persi.empty());
}

TEST_F(Scoperta, StoppingDuringARaceKeepsThePeersAndTheLateResultChangesNothing) {
    studioTrovato();
    copione->blocca();
    copione->raggiungibili({});
    scoperta->riprovaTutti();
    ASSERT_TRUE(copione->aspettaTrattenute(1));
    scoperta->fermaRicerca();
    EXPECT_EQ(scoperta->visti().count("Studio"), 1u);
    EXPECT_EQ(scoperta->annunciati().count("Studio"), 1u);
    EXPECT_EQ(scoperta->strade().count("Studio"), 1u);
    EXPECT_EQ(scoperta->inProva(), std::set<std::string>{"Studio"});
    copione->sblocca();
    ASSERT_TRUE(quieto());
    avanza(5s);
    EXPECT_TRUE(persi.empty());
    EXPECT_EQ(trovati.size(), 1u);
    ASSERT_NE(visto("Studio"), nullptr);
    EXPECT_EQ(visto("Studio")->ip(), "192.168.1.7");
    EXPECT_EQ(copione->lunghe(), 0) << "no confirmation race for a stale result";
}

TEST_F(Scoperta, TheListOrdersNumbersByValueAndLeavesOutPeersWithoutAPath) {
    copione->raggiungibili({"192.168.1.7", "192.168.1.8"});
    for (const auto& [servizio, nome, ip] : {std::tuple{"b", "Mac 10", "192.168.1.7"},
                                             {"a", "Mac 2", "192.168.1.7"},
                                             {"c", "Mac 2", "192.168.1.8"},
                                             {"d", "Mac 1", "192.168.1.9"}})
        pubblica(servizio, recordDiProva({{"ips", std::string("eth:") + ip}, {"nome", nome}, {"ver", "3"}}));
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 3; }));
    ASSERT_TRUE(quieto());
    std::vector<std::string> ordine;
    for (const auto& mac : scoperta->elenco())
        ordine.push_back(mac.servizio);
    EXPECT_EQ(ordine, (std::vector<std::string>{"a", "c", "b"}));
}

} // namespace
} // namespace orvanto
