#include "control/ScopertaControllo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/BancoScoperta.hpp"
#include "peer/Grafemi.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using T = TipoCollegamento;

using namespace InterfacceDiProva;

constexpr int codiceErrore = DirectoryDiProva::codiceErrore;

std::optional<std::string> valore(const BigliettoTXT::Mappa& txt, const std::string& chiave) {
    const auto voce = txt.find(chiave);
    if (voce == txt.end())
        return std::nullopt;
    return std::string(voce->second.begin(), voce->second.end());
}

class Scoperta : public BancoScoperta<Scoperta> {
public:
    static constexpr std::string_view tipo = ScopertaControllo::tipo;
    static constexpr auto corseInCorso = &ScopertaControllo::corseInCorso;
    std::string nomeDelComputer = "Questo computer";
    std::vector<InterfacciaCavo> cablate{ponte, porta};
    std::optional<InterfacciaCavo> wifi = aria;
    std::vector<std::string> righe;
    std::shared_ptr<ScopertaControllo> scoperta = ScopertaControllo::crea(
        directory, coda,
        {.nomeDelComputer = [this] { return nomeDelComputer; },
         .cablate = [this] { return cablate; },
         .primaWiFi = [this] { return wifi; },
         .sonda = sonda(),
         .registra = [this](const std::string& riga) { righe.push_back(riga); }});
    std::vector<MacDaComandare> trovati;
    std::vector<std::pair<bool, std::string>> esiti;
    bool fermo = false;

    void SetUp() override {
        scoperta->interfacceAmmesse = [] { return std::vector<InterfacciaCavo>{ponte, porta, aria}; };
        scoperta->inPausa = [this] { return fermo; };
        scoperta->suTrovato = [this](const MacDaComandare& m) { trovati.push_back(m); };
        scoperta->suPerso = [this](const std::string& s) { persi.push_back(s); };
        scoperta->suAnnuncio = [this](bool ok, const std::string& testo) { esiti.emplace_back(ok, testo); };
    }

    using BancoScoperta::pubblica;
    void pubblica(const std::string& nome, const std::string& ips) {
        pubblica(nome, recordDiProva({{"ips", ips}, {"nome", nome + " di Anna"}, {"io", "0a0b0c0d"}}));
    }

    int corse(const std::string& ip = "192.168.1.7") const { return copione->prove(porta.ip, ip); }
};

// ---- Announcing

TEST_F(Scoperta, RecordListsWiredAddressesAndWiFiOnlyWhenAllowed) {
    for (const bool conWifi : {false, true}) {
        SCOPED_TRACE(conWifi);
        const auto txt = BigliettoTXT::decodifica(scoperta->testoTXT(nomeDelComputer, conWifi));
        EXPECT_EQ(valore(txt, "tb_ip"), "169.254.3.4");
        EXPECT_EQ(valore(txt, "eth_ip"), "192.168.1.5");
        EXPECT_EQ(valore(txt, "wifi_ip"), conWifi ? std::optional<std::string>("192.168.50.40") : std::nullopt);
        EXPECT_EQ(valore(txt, "ips"), conWifi ? "tb:169.254.3.4,eth:192.168.1.5,wifi:192.168.50.40"
                                              : "tb:169.254.3.4,eth:192.168.1.5");
        EXPECT_EQ(valore(txt, "io"), Percorsi::gettone());
        EXPECT_EQ(valore(txt, "nome"), "Questo computer");
        EXPECT_EQ(valore(txt, "ver"), "1");
    }
}

TEST_F(Scoperta, NothingToAnnounceAnswersFalseAndPublishesNothing) {
    cablate.clear();
    EXPECT_FALSE(scoperta->annuncia(4000, false));
    EXPECT_EQ(directory.pubblicazioni, 0);
    EXPECT_TRUE(scoperta->annuncia(4000, true)) << "Wi-Fi alone, when allowed, is something to announce";
    EXPECT_EQ(scoperta->firmaPubblicata(), "wifi:192.168.50.40");
}

TEST_F(Scoperta, FailedPublicationsRetryThreeTimesThenGiveUpUntilTheRefresh) {
    directory.pubblicazioniFallite = 5;
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    avanza(0s);
    EXPECT_EQ(esiti, (std::vector<std::pair<bool, std::string>>{{false, ""}}));
    // Each retry comes 1.5 s × the failures so far after the last failure.
    for (const auto& [attesa, pubblicazioni] : {std::pair{1500ms, 2}, {3000ms, 3}, {4500ms, 4}}) {
        avanza(attesa - 1ms);
        EXPECT_EQ(directory.pubblicazioni, pubblicazioni - 1) << "too early at " << attesa.count();
        avanza(1ms);
        EXPECT_EQ(directory.pubblicazioni, pubblicazioni) << "not on time at " << attesa.count();
    }
    ASSERT_EQ(esiti.size(), 4u);
    EXPECT_EQ(esiti.back(),
              std::pair(false, L10n::format("pcl.riesco.annunciarmi.rete", {codiceErrore})));
    EXPECT_NE(esiti.back().second.find(std::to_string(codiceErrore)), std::string::npos);

    avanza(29s);
    EXPECT_EQ(directory.pubblicazioni, 4) << "no fifth attempt in the series";

    // The refresh tries once; its failure is not told again, its success once.
    scoperta->riavviaRicerca();
    avanza(0s);
    EXPECT_EQ(directory.pubblicazioni, 5);
    EXPECT_EQ(esiti.size(), 4u);
    avanza(10s);
    EXPECT_EQ(directory.pubblicazioni, 5) << "a failed refresh try is not retried by itself";
    scoperta->riavviaRicerca();
    avanza(0s);
    EXPECT_EQ(directory.pubblicazioni, 6);
    ASSERT_EQ(esiti.size(), 5u);
    EXPECT_EQ(esiti.back(), std::pair(true, std::string()));
    scoperta->riavviaRicerca();
    avanza(0s);
    EXPECT_EQ(directory.pubblicazioni, 6) << "published: the refresh leaves it";
    EXPECT_EQ(esiti.size(), 5u);
}

TEST_F(Scoperta, ASuccessAfterFailuresIsToldOnceAFirstSuccessNever) {
    directory.pubblicazioniFallite = 2;
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    avanza(0s);
    avanza(1500ms);
    avanza(3000ms);
    EXPECT_EQ(esiti, (std::vector<std::pair<bool, std::string>>{{false, ""}, {false, ""}, {true, ""}}));
    EXPECT_EQ(scoperta->tentativiAnnuncio(), 0);

    scoperta->ritira();
    directory.pubblicazioniFallite = 0;
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    avanza(0s);
    EXPECT_EQ(esiti.size(), 3u);
}

TEST_F(Scoperta, AWithdrawalCancelsAPendingRetry) {
    directory.pubblicazioniFallite = 1;
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    avanza(0s);
    scoperta->ritira();
    avanza(5s);
    EXPECT_EQ(directory.pubblicazioni, 1);
}

TEST_F(Scoperta, ChangedAddressesReachAWatcherThroughTheRefreshedRecord) {
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    avanza(0s);
    EXPECT_FALSE(scoperta->firmaCambiata(false));
    EXPECT_TRUE(scoperta->firmaCambiata(true));
    std::optional<TxtRecord> visto;
    auto osservatore = directory.resolve({"Questo computer", std::string(ScopertaControllo::tipo), "local"}, 5s,
                                         {.resolved = {}, .txtUpdated = [&](const auto& txt) { visto = txt; }, .failed = {}});
    avanza(0s);
    scoperta->rinfrescaTXT(true);
    EXPECT_FALSE(scoperta->firmaCambiata(true));
    EXPECT_TRUE(scoperta->wifiDaAnnunciare());
    ASSERT_TRUE(aspetta([&] { return visto.has_value(); }));
    const auto txt = BigliettoTXT::decodifica(*visto->wire());
    EXPECT_EQ(valore(txt, "wifi_ip"), "192.168.50.40");
}

TEST_F(Scoperta, ARefusedRefreshLeavesTheChangeToReport) {
    directory.pubblicazioniFallite = 1; // a publication the directory refuses, whose record cannot change
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    scoperta->rinfrescaTXT(true);
    EXPECT_FALSE(scoperta->wifiDaAnnunciare());
    EXPECT_EQ(scoperta->firmaPubblicata(), "tb:169.254.3.4,eth:192.168.1.5");
    EXPECT_TRUE(scoperta->firmaCambiata(true));
}

// A host name with a reversing mark, a line break and 80 characters is
// announced, cut and cleaned, and such a name read from a peer is shown alike.
TEST_F(Scoperta, HostileNamesAreCleanedWhenWrittenAndRead) {
    const std::string lungo = "\u202E" "Mac\ndi " + std::string(80, 'a');
    nomeDelComputer = lungo;
    std::set<std::string> inRete;
    auto esploratore = directory.browse(std::string(ScopertaControllo::tipo),
                                        {.found = [&](const auto& s) { inRete.insert(s.name); }, .removed = {}, .failed = {}, .offline = {}});
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    avanza(0s);
    EXPECT_TRUE(esiti.empty()) << "the publication did not fail";
    ASSERT_EQ(inRete.size(), 1u);
    EXPECT_LE(inRete.begin()->size(), 63u);
    EXPECT_EQ(inRete.begin()->rfind("Mac di aaa", 0), 0u) << *inRete.begin();

    const auto scritto = valore(BigliettoTXT::decodifica(scoperta->testoTXT(lungo, false)), "nome");
    const std::string atteso = Grafemi::primi("Mac di " + std::string(80, 'a'), 60);
    EXPECT_EQ(scritto, atteso);

    const auto mappa = BigliettoTXT::decodifica(*recordDiProva({{"nome", lungo + "\r\n"}}).wire());
    EXPECT_EQ(ScopertaControllo::nomeLetto(mappa, "Studio"), atteso);
    EXPECT_EQ(ScopertaControllo::nomeLetto({}, "Studio"), "Studio");
    const auto nonTesto = BigliettoTXT::decodifica(*recordDiProva({{"nome", "\xff\xfe"}}).wire());
    EXPECT_EQ(ScopertaControllo::nomeLetto(nonTesto, "Studio"), "Studio");
    EXPECT_EQ(ScopertaControllo::nomeLetto({}, "Stu\u202Edio\u200B"), "Studio");
    EXPECT_EQ(ScopertaControllo::nomeLetto({}, "\u200B\u202E"), "<U+200B><U+202E>");
}

// ---- Browsing and races

TEST_F(Scoperta, AFoundComputerIsHandedOnOnceWithItsRouteTheOwnServiceNever) {
    ASSERT_TRUE(scoperta->annuncia(4000, false));
    studioTrovato();
    EXPECT_EQ(directory.risoluzioni, 2) << "the own service is resolved too";
    studioComeAnnunciato();
    ASSERT_EQ(scoperta->visti().size(), 1u);

    scoperta->rifaiStrade();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(trovati.size(), 1u) << "same route, port and name: not handed on again";
}

TEST_F(Scoperta, RecordsWithoutAUsableAddressOrPortAreNeverListed) {
    struct Caso {
        const char* caso;
        TxtRecord txt;
        std::uint16_t numero;
        std::vector<Candidato> candidati; // empty: not listed
    };
    const std::vector<Caso> casi = {
        {"no valid entry in ips, a valid eth_ip", recordDiProva({{"ips", "tb:999.1.1.1,wifi:127.0.0.1"}, {"eth_ip", "192.168.1.7"}}),
         4000, {{T::ethernet, "192.168.1.7"}}},
        {"port 0", recordDiProva({{"ips", "eth:192.168.1.7"}}), 0, {}},
        {"no address at all", recordDiProva({{"nome", "Vuoto"}}), 4000, {}},
        {"an address outside the local network", recordDiProva({{"ips", "eth:8.8.8.8"}}), 4000, {}},
        {"this process's own token", recordDiProva({{"ips", "eth:192.168.1.7"}, {"io", Percorsi::gettone()}}), 4000, {}},
    };
    copione->raggiungibili({"192.168.1.7"});
    scoperta->cerca();
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.caso);
        pubblica(caso.caso, caso.txt, caso.numero);
        const int prima = directory.risoluzioni;
        ASSERT_TRUE(aspetta([&] { return directory.risoluzioni > prima; }));
        ASSERT_TRUE(quieto());
        const auto visti = scoperta->visti();
        const auto visto = std::find_if(visti.begin(), visti.end(), [&](const auto& m) { return m.servizio == caso.caso; });
        if (caso.candidati.empty()) {
            EXPECT_EQ(visto, visti.end());
        } else {
            ASSERT_NE(visto, visti.end());
            EXPECT_EQ(visto->candidati, caso.candidati);
        }
    }
}

TEST_F(Scoperta, AResolveThatChangesNothingRacesOnlyForAWaitingCheck) {
    studioTrovato();
    const int prima = corse();
    scoperta->rileggiTutti();
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni == 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(corse(), prima);

    std::optional<std::optional<MacDaComandare>> risposta;
    scoperta->verifica("Studio", true, [&](const auto& m) { risposta = m; });
    ASSERT_TRUE(aspetta([&] { return risposta.has_value(); }));
    EXPECT_EQ(directory.risoluzioni, 3);
    EXPECT_EQ(corse(), prima + 1);
    ASSERT_TRUE(*risposta);
    EXPECT_EQ((*risposta)->percorso->ip, "192.168.1.7");
}

TEST_F(Scoperta, RequestsDuringARaceGiveOneRepeat) {
    studioTrovato();
    const int prima = corse();
    copione->blocca();
    scoperta->rifaiStrade();
    ASSERT_TRUE(copione->aspettaTrattenute(1));
    for (int volta = 0; volta < 3; ++volta)
        scoperta->rifaiStrade();
    copione->sblocca();
    ASSERT_TRUE(aspetta([&] { return corse() == prima + 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(corse(), prima + 2);
}

TEST_F(Scoperta, WhilePausedARaceIsRememberedAndRunsAfter) {
    studioTrovato();
    const int prima = corse();
    fermo = true;
    scoperta->rifaiStrade();
    scoperta->rifaiStrade();
    EXPECT_EQ(scoperta->corseInCorso(), 0u);
    fermo = false;
    // The next race's end runs the one remembered, once.
    scoperta->rifaiStrade();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(corse(), prima + 2);
}

class CorsaLunga : public Scoperta, public ::testing::WithParamInterface<CasoLungo> {};

TEST_P(CorsaLunga, AShortRaceKeepsAnAnnouncedRouteAndTheLongOneAfterASecondDecides) {
    const auto& caso = GetParam();
    studioTrovato("eth:192.168.1.7,wifi:192.168.50.9");
    copione->raggiungibili(caso.brevi, caso.lunghe);
    scoperta->rifaiStrade();
    ASSERT_TRUE(quieto());
    EXPECT_TRUE(persi.empty());
    EXPECT_EQ(trovati.size(), 1u);
    EXPECT_EQ(scoperta->visti()[0].percorso->tipo, T::ethernet) << "the route is kept meanwhile";

    const int lunghe = copione->lunghe();
    avanza(999ms);
    EXPECT_EQ(copione->lunghe(), lunghe) << "the long race waits a whole second";
    avanza(1ms);
    ASSERT_TRUE(aspetta([&] { return copione->lunghe() > lunghe; }));
    ASSERT_NO_FATAL_FAILURE(esitoLungo(caso));
}

INSTANTIATE_TEST_SUITE_P(Casi, CorsaLunga, ::testing::ValuesIn(casiLunghi), nomeCaso);

// A race begun before a stop ends after the computer was found again with
// other addresses: its route, to the old address, is never handed on.
TEST_F(Scoperta, AResultFromBeforeAStopIsStale) {
    studioTrovato();
    copione->raggiungibili({"192.168.1.7", "169.254.9.9"});
    copione->blocca();
    scoperta->rifaiStrade();
    ASSERT_TRUE(copione->aspettaTrattenute(1));
    scoperta->ferma();
    pari.erase("Studio");
    pubblica("Studio", "tb:169.254.9.9");
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return directory.risoluzioni == 2 && directory.risoluzioniInVolo == 0; }));
    copione->sblocca();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    ASSERT_TRUE(quieto());
    ASSERT_EQ(trovati.size(), 2u);
    EXPECT_EQ(trovati[1].percorso->ip, "169.254.9.9");
}

TEST_F(Scoperta, UnforcedReReadsComeAtMostEvery25Seconds) {
    copione->raggiungibili({});
    pubblica("Studio", "eth:192.168.1.7");
    scoperta->cerca();
    // No route: the race asks for fresh addresses, and the re-read's race asks again in vain.
    ASSERT_TRUE(aspetta([&] { return scoperta->rilettureFatte("Studio") == 1 && directory.risoluzioni == 2; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), 1);

    avanza(24s);
    scoperta->rifaiStrade();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), 1);
    avanza(1s);
    scoperta->rifaiStrade();
    ASSERT_TRUE(aspetta([&] { return scoperta->rilettureFatte("Studio") == 2; }));
    ASSERT_TRUE(quieto());

    scoperta->rileggiTutti();
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), 3) << "a forced re-read always runs";
    ASSERT_TRUE(quieto());
    EXPECT_TRUE(trovati.empty());
}

TEST_F(Scoperta, OnlyTheLatestInterfaceChangeRunsItsPasses) {
    studioTrovato();
    EXPECT_EQ(scoperta->dopoCambioCavo(), 5);
    avanza(0s);
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), 1);
    avanza(3s);
    EXPECT_EQ(scoperta->dopoCambioCavo(), 5);
    avanza(0s);
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), 2);
    // Second series at 4, 10, 20 and 35 s after it; the first's at 4, 10, 20, 35 s after the first do nothing.
    int attese = 2;
    std::chrono::seconds adesso{3};
    for (const auto passo : {4s, 7s, 10s, 13s, 20s, 23s, 35s, 38s}) {
        avanza(passo - adesso);
        adesso = passo;
        ASSERT_TRUE(quieto());
        if ((passo - 3s) == 4s || (passo - 3s) == 10s || (passo - 3s) == 20s || (passo - 3s) == 35s)
            ++attese;
        EXPECT_EQ(scoperta->rilettureFatte("Studio"), attese) << "at " << passo.count() << " s";
    }

    scoperta->dopoCambioCavo();
    scoperta->ferma();
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    ASSERT_TRUE(quieto());
    for (int secondo = 0; secondo < 40; ++secondo)
        avanza(1s);
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->rilettureFatte("Studio"), attese) << "a stop cancels the passes";
}

TEST_F(Scoperta, ChecksOfUnknownComputersAnswerAtOnceAStopDropsWaitingOnes) {
    std::vector<std::optional<MacDaComandare>> risposte;
    scoperta->verifica("Nessuno", false, [&](const auto& m) { risposte.push_back(m); });
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_FALSE(risposte[0]);

    studioTrovato();
    copione->blocca();
    scoperta->verifica("Studio", false, [&](const auto& m) { risposte.push_back(m); });
    scoperta->ferma();
    copione->sblocca();
    ASSERT_TRUE(quieto());
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return scoperta->visti().size() == 1; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(risposte.size(), 1u) << "the dropped check is never called";
}

TEST_F(Scoperta, WaitingChecksBeyondTheBoundAreAnsweredNone) {
    studioTrovato();
    copione->blocca();
    std::vector<std::optional<MacDaComandare>> risposte;
    for (std::size_t volta = 0; volta < ScopertaControllo::atteseMassime + 2; ++volta)
        scoperta->verifica("Studio", false, [&](const auto& m) { risposte.push_back(m); });
    EXPECT_EQ(risposte, std::vector<std::optional<MacDaComandare>>(2)) << "turned away at once";
    EXPECT_EQ(scoperta->scartati().attese, 2u);
    copione->sblocca();
    ASSERT_TRUE(aspetta([&] { return risposte.size() == ScopertaControllo::atteseMassime + 2; }));
    EXPECT_TRUE(risposte.back());
}

TEST_F(Scoperta, TheSixtyFifthComputerIsIgnoredWithOneLine) {
    copione->raggiungibili({"192.168.1.7"});
    for (int numero = 0; numero < 65; ++numero)
        pubblica("Studio " + std::to_string(100 + numero), "eth:192.168.1.7");
    scoperta->cerca();
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 64; }));
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->visti().size(), 64u);
    EXPECT_LE(directory.massimoInVolo, static_cast<int>(ScopertaControllo::risoluzioniMassime));
    EXPECT_EQ(scoperta->scartati().pari, 1u);
    EXPECT_EQ(std::count_if(righe.begin(), righe.end(), [](const auto& r) { return r.find("Troppi") == 0; }), 1);
    const auto visti = scoperta->visti();
    EXPECT_TRUE(std::none_of(visti.begin(), visti.end(), [](const auto& m) { return m.servizio == "Studio 164"; }));

    // Found again on the refresh: still ignored, still one line for the series.
    scoperta->riavviaRicerca();
    ASSERT_TRUE(quieto());
    EXPECT_EQ(scoperta->scartati().pari, 2u);
    EXPECT_EQ(std::count_if(righe.begin(), righe.end(), [](const auto& r) { return r.find("Troppi") == 0; }), 1);
}

TEST_F(Scoperta, AChangedRecordRacesAgainAndAWithdrawnServiceIsLost) {
    studioTrovato();
    // A new address that does not answer: same route, handed on anew with it.
    ASSERT_TRUE(pari["Studio"]->updateTxt(recordDiProva({{"ips", "eth:192.168.1.7,tb:169.254.9.9"}})));
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 2; }));
    EXPECT_EQ(trovati[1].percorso, trovati[0].percorso);
    EXPECT_EQ(Percorsi::testoCandidati(trovati[1].candidati), "eth:192.168.1.7,tb:169.254.9.9");

    copione->raggiungibili({"192.168.1.7", "169.254.9.9"});
    ASSERT_TRUE(pari["Studio"]->updateTxt(recordDiProva({{"ips", "tb:169.254.9.9,eth:192.168.1.7"}, {"nome", "Altro nome"}})));
    ASSERT_TRUE(aspetta([&] { return trovati.size() == 3; }));
    EXPECT_EQ(trovati[2].percorso->tipo, T::thunderbolt);
    EXPECT_EQ(trovati[2].nome, "Studio di Anna") << "a record's change moves only its addresses";

    pari.erase("Studio");
    ASSERT_TRUE(aspetta([&] { return !persi.empty(); }));
    EXPECT_EQ(persi, std::vector<std::string>{"Studio"});
    EXPECT_TRUE(scoperta->visti().empty());
}

} // namespace
} // namespace orvanto
