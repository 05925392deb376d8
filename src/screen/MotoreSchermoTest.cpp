#include "screen/MotoreSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "screen/MotoreSchermoBanco.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/VistaFasciaSchermo.hpp"

#include <avahi-common/error.h>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Caso = StatoSchermo::Caso;

const bool preparato = TestControllo::preparaProcesso();

using Motore = BancoSchermo;

TEST_F(Motore, StartUpFollowsTheStoredAutomaticStart) {
    struct Voce {
        const char* caso;
        std::optional<DefaultsValue> salvato;
        Caso atteso;
    };
    for (const auto& v : {Voce{"absent", std::nullopt, Caso::inAscolto}, Voce{"true", DefaultsValue(true), Caso::inAscolto},
                          Voce{"false", DefaultsValue(false), Caso::spento},
                          Voce{"not a Bool", DefaultsValue(std::string("no")), Caso::inAscolto}}) {
        SCOPED_TRACE(v.caso);
        if (v.salvato)
            deposito->set("schermo.automatico", *v.salvato);
        else
            deposito->remove("schermo.automatico");
        crea().avvia();
        scarica();
        EXPECT_EQ(motore->stato().caso, v.atteso);
        EXPECT_EQ(motore->porta() != 0, v.atteso == Caso::inAscolto);
        motore.reset();
    }
}

TEST_F(Motore, ListeningLogsThePortAndTheLinkKindsAndASecondStartChangesNothing) {
    auto& m = acceso();
    const std::uint16_t porta = m.porta();
    EXPECT_TRUE(scritto("Acceso sulla porta " + std::to_string(porta) + ", su " +
                        TipoCollegamento(TipoCollegamento::ethernet).nomeDaMostrare()));
    m.avvia();
    scarica();
    EXPECT_EQ(m.porta(), porta);
    EXPECT_EQ(quante("Acceso sulla porta "), 1u);
}

TEST_F(Motore, SwitchedOffStaysOffThroughANetworkChangeUntilSwitchedOn) {
    auto& m = acceso();
    EXPECT_EQ(m.ricercaDa(), orologio.now()) << "discovery's start, for the assistants' named actions";
    m.spegni();
    scarica();
    EXPECT_EQ(m.stato(), StatoSchermo::spento());
    EXPECT_EQ(m.porta(), 0);
    EXPECT_FALSE(m.acceso());
    EXPECT_EQ(m.ricercaDa(), std::nullopt);

    collega("thunderbolt0", "169.254.3.4");
    avanza(2s);
    avanza(2s);
    EXPECT_EQ(m.stato(), StatoSchermo::spento()) << "switched off wins over automatic start";
    EXPECT_EQ(m.porta(), 0);

    m.accendi();
    scarica();
    EXPECT_EQ(m.stato(), StatoSchermo::inAscolto());
    EXPECT_NE(m.porta(), 0);
    EXPECT_EQ(m.ricercaDa(), orologio.now());
}

TEST_F(Motore, TheLastLinkGoneStopsListeningAndItsReturnStartsAgainAtTheNextTick) {
    auto& m = acceso();
    pubblica("Studio", "Studio di Anna");
    ASSERT_TRUE(trovato("Studio"));

    scollega("enp3s0");
    avanza(2s);
    EXPECT_TRUE(scritto("Nessuna connessione permessa disponibile: mi fermo"));
    EXPECT_EQ(m.stato(), StatoSchermo::senzaRete());
    EXPECT_EQ(m.porta(), 0);
    EXPECT_TRUE(m.trovati().empty());

    collega("enp3s0", "192.168.1.5");
    avanza(2s);
    EXPECT_EQ(m.stato(), StatoSchermo::inAscolto());
    EXPECT_NE(m.porta(), 0);
}

TEST_F(Motore, WiFiAllowedReadsFalseUnderLockdownAndWritingItAppliesTheRules) {
    scollega("enp3s0");
    collega("wlp2s0", "192.168.50.40");
    auto& m = crea();
    m.avvia();
    scarica();
    EXPECT_EQ(m.stato(), StatoSchermo::senzaRete()) << "Wi-Fi only, and Wi-Fi not allowed";

    m.wifiAmmesso(true);
    scarica();
    EXPECT_TRUE(wifiPermesso);
    EXPECT_TRUE(scritto("Usa anche il Wi-Fi: sì"));
    EXPECT_EQ(m.stato(), StatoSchermo::inAscolto());

    lockdown = true;
    EXPECT_FALSE(m.wifiAmmesso()) << "whatever the stored permission";
    notifiche.post(Lockdown::cambiata);
    scarica();
    EXPECT_EQ(m.stato(), StatoSchermo::senzaRete());
    EXPECT_EQ(m.porta(), 0);
}

TEST_F(Motore, LockdownTakesWiFiOutOfTheAnnouncementAndKeepsListeningOnTheCable) {
    collega("wlp2s0", "192.168.50.40");
    wifiPermesso = true;
    auto& m = acceso();
    const auto nome = [](TipoCollegamento t) { return t.nomeDaMostrare(); };
    EXPECT_TRUE(scritto("Acceso sulla porta " + std::to_string(m.porta()) + ", su " +
                        nome(TipoCollegamento::ethernet) + " + " + nome(TipoCollegamento::wifi)));
    lockdown = true;
    notifiche.post(Lockdown::cambiata);
    scarica();
    EXPECT_TRUE(scritto("Connessioni cambiate: annuncio aggiornato (" + nome(TipoCollegamento::ethernet) + ")"));
    EXPECT_EQ(m.stato(), StatoSchermo::inAscolto());
}

TEST_F(Motore, ANewerNoticeReplacesTheOlderAndLastsEightSecondsFromItsOwnStart) {
    auto& m = crea();
    m.mostraAvviso("primo", false);
    avanza(5s);
    m.mostraAvviso("secondo", true);
    avanza(4s);
    ASSERT_TRUE(m.avviso());
    EXPECT_EQ(*m.avviso(), (MotoreSchermo::Avviso{"secondo", true})) << "the first one's 8 s do not clear it";
    avanza(4s);
    EXPECT_FALSE(m.avviso());
    EXPECT_TRUE(scritto("primo"));
    EXPECT_TRUE(scritto("secondo"));
}

TEST_F(Motore, ObserversAreToldLaterOnTheMainQueueNeverInsideTheChange) {
    auto& m = crea();
    const int prima = notificate();
    m.mostraAvviso("qualcosa", false);
    EXPECT_EQ(notificate(), prima);
    scarica();
    EXPECT_GT(notificate(), prima);
}

// Without the directory's daemon the search looks, from what it finds alone,
// like a network with nobody on it: the row is told it is off, and why.
TEST_F(Motore, ASearchWithoutItsDaemonIsToldToTheRowUntilTheDaemonIsBack) {
    auto& m = acceso();
    EXPECT_FALSE(m.ricercaFerma());
    const auto fila = [&] { return VistaFasciaSchermo::di(VistaFasciaSchermo::Foto::di(m)); };
    const auto cerco = fila().testo;
    ASSERT_EQ(cerco, L10n::format("sc.stato.cerco", {m.descrizioneCollegamenti()}));

    directory.demone(ServiceDirectory::failure(AVAHI_ERR_NO_DAEMON));
    const int prima = notificate();
    scarica();
    EXPECT_GT(notificate(), prima);
    EXPECT_EQ(m.ricercaFerma(), L10n::text("sc.ricerca.senza.demone"));
    EXPECT_EQ(fila().testo, L10n::format("sc.stato.ricerca.ferma", {L10n::text("sc.ricerca.senza.demone")}));
    EXPECT_EQ(fila().pallino, TintaSchermo::cattiva);
    EXPECT_EQ(fila().vuoto, L10n::text("sc.vuoto.ricerca.ferma"));

    directory.demone(std::nullopt);
    scarica();
    EXPECT_FALSE(m.ricercaFerma());
    EXPECT_EQ(fila().testo, cerco);

    // Another failure of the search says the directory's own words.
    directory.demone(ServiceDirectory::failure(AVAHI_ERR_BAD_STATE));
    scarica();
    EXPECT_EQ(m.ricercaFerma(), ServiceDirectory::failure(AVAHI_ERR_BAD_STATE).message);
    m.spegni();
    scarica();
    EXPECT_FALSE(m.ricercaFerma()) << "switched off, the search is not missed";
}

// --- Search rounds ---

TEST_F(Motore, WithNothingAroundBrowsingRestartsAtThreeAndEightSecondsAndThePermissionIsCheckedAtThirteen) {
    struct Voce {
        bool negata;
        std::string riga;
    };
    for (const auto& v : {Voce{false, "Nessun altro dispositivo trovato per ora"},
                          Voce{true, L10n::text("pcl.rete.locale.negata")}}) {
        SCOPED_TRACE(v.negata);
        verifiche.clear();
        dimenticaRighe();
        auto& m = acceso();
        avanza(2999ms);
        EXPECT_EQ(quante("Non ho ancora visto nessuno"), 0u);
        avanza(1ms);
        EXPECT_EQ(quante("Non ho ancora visto nessuno: rifaccio la ricerca da zero (giro 1)"), 1u);
        avanza(5s);
        EXPECT_EQ(quante("Non ho ancora visto nessuno: rifaccio la ricerca da zero (giro 2)"), 1u);
        EXPECT_TRUE(verifiche.empty());
        avanza(5s);
        ASSERT_EQ(verifiche.size(), 1u) << "the check at 13 s";
        verifiche[0](v.negata);
        EXPECT_EQ(m.reteLocaleNegata(), v.negata);
        EXPECT_TRUE(scritto(v.riga));
        motore.reset();
    }
}

TEST_F(Motore, TheFirstScreenFoundEndsTheRoundsAndALateVerdictIsDropped) {
    auto& m = acceso();
    avanza(3s);
    avanza(5s);
    avanza(5s);
    ASSERT_EQ(verifiche.size(), 1u);
    pubblica("Studio", "Studio di Anna");
    ASSERT_TRUE(trovato("Studio"));
    verifiche[0](true);
    EXPECT_FALSE(m.reteLocaleNegata());
    EXPECT_FALSE(scritto(L10n::text("pcl.rete.locale.negata")));
}

TEST_F(Motore, ListeningRestartedWhileTheRoundsRunBeginsANewFirstRound) {
    auto& m = acceso();
    avanza(3s);
    ASSERT_EQ(quante("Non ho ancora visto nessuno: rifaccio la ricerca da zero (giro 1)"), 1u);
    m.spegni();
    m.accendi();
    scarica();
    avanza(4s);
    EXPECT_EQ(quante("Non ho ancora visto nessuno: rifaccio la ricerca da zero (giro 2)"), 0u)
        << "the pending round 2 went with the old listening";
    EXPECT_EQ(quante("Non ho ancora visto nessuno: rifaccio la ricerca da zero (giro 1)"), 2u);
}

// --- Found screens ---

TEST_F(Motore, FoundScreensAreSortedByNameIgnoringCaseThenByServiceName) {
    acceso();
    pubblica("B", "Beta", "192.168.1.7");
    pubblica("a2", "alfa", "192.168.1.8");
    pubblica("a1", "alfa", "192.168.1.9");
    ASSERT_TRUE(trovato("B"));
    ASSERT_TRUE(trovato("a1"));
    ASSERT_TRUE(trovato("a2"));
    EXPECT_EQ(nomiTrovati(), (std::vector<std::string>{"alfa", "alfa", "Beta"}));
    EXPECT_EQ(motore->trovati()[0].servizio, "a1");
    EXPECT_EQ(motore->trovati()[1].servizio, "a2");
    EXPECT_EQ(quante("Trovato: "), 3u);
}

TEST_F(Motore, AScreenReportedAgainReplacesItsEntryWithoutANewFoundLine) {
    acceso();
    pubblica("Studio", "Studio di Anna", "192.168.1.7");
    ASSERT_TRUE(trovato("Studio"));
    copione->raggiungibili({"192.168.1.8"});
    ASSERT_TRUE(pari["Studio"]->updateTxt(recordDiProva({{"ips", "eth:192.168.1.8"}, {"nome", "Studio di Anna"}})));
    ASSERT_TRUE(aspetta([&] {
        const auto t = motore->trovati();
        return t.size() == 1 && t[0].percorso && t[0].percorso->ip == "192.168.1.8";
    }));
    EXPECT_EQ(quante("Trovato: "), 1u);
}

TEST_F(Motore, ALostScreenLeavesTheListWithOneLine) {
    acceso();
    pubblica("Studio", "Studio di Anna");
    ASSERT_TRUE(trovato("Studio"));
    pari.erase("Studio");
    ASSERT_TRUE(aspetta([&] { return motore->trovati().empty(); }));
    EXPECT_EQ(quante("Non si raggiunge più: Studio di Anna"), 1u);
}

TEST_F(Motore, ALostScreenThatWasNeverListedSaysAndChangesNothing) {
    acceso();
    pubblica("Studio", "Studio di Anna");
    ASSERT_TRUE(trovato("Studio"));
    scarica();
    const int prima = notificate();
    const auto scoperta = scopertaCreata.lock();
    ASSERT_TRUE(scoperta && scoperta->suPerso);
    scoperta->suPerso("Mai visto");
    EXPECT_EQ(quante("Non si raggiunge più"), 0u);
    EXPECT_EQ(nomiTrovati(), std::vector<std::string>{"Studio di Anna"});

    // A real loss after it is told once, in order: the notifications then
    // are that loss's alone.
    scoperta->suPerso("Studio");
    ASSERT_TRUE(aspetta([&] { return notificate() > prima; }));
    EXPECT_EQ(notificate(), prima + 1);
    EXPECT_EQ(quante("Non si raggiunge più"), 1u);
    EXPECT_TRUE(scritto("Non si raggiunge più: Studio di Anna"));
}

TEST_F(Motore, TheLinkTextListsTheAllowedKindsByRankWithNothingFound) {
    collega("thunderbolt0", "169.254.3.4");
    collega("wlp2s0", "192.168.50.40");
    wifiPermesso = true;
    auto& m = crea();
    const auto nome = [](TipoCollegamento t) { return t.nomeDaMostrare(); };
    EXPECT_EQ(m.descrizioneCollegamenti(), nome(TipoCollegamento::thunderbolt) + " + " +
                                               nome(TipoCollegamento::ethernet) + " + " + nome(TipoCollegamento::wifi));
    wifiPermesso = false;
    EXPECT_EQ(m.descrizioneCollegamenti(),
              nome(TipoCollegamento::thunderbolt) + " + " + nome(TipoCollegamento::ethernet));
}

TEST_F(Motore, TheLinkTextFollowsTheFoundScreensRoutesOnceThereAreAny) {
    collega("thunderbolt0", "169.254.3.4");
    auto& m = acceso();
    pubblica("Studio", "Studio di Anna");
    ASSERT_TRUE(trovato("Studio"));
    EXPECT_EQ(m.descrizioneCollegamenti(), TipoCollegamento(TipoCollegamento::ethernet).nomeDaMostrare());
}

TEST(MotoreSchermoOrdine, TheLastMonitorComesFirstPreferringTheServiceInUse) {
    MainQueue principale;
    TemporaryFolder cartella;
    const auto deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo m(principale, *deposito);
    const auto schermo = [](std::string nome, std::string servizio, std::optional<std::string> codice) {
        DispositivoSchermo d;
        d.nome = std::move(nome);
        d.servizio = std::move(servizio);
        d.codice = std::move(codice);
        return d;
    };
    const std::vector<DispositivoSchermo> elenco{schermo("alfa", "a", "A1"), schermo("beta", "b1", "B1"),
                                                 schermo("beta", "b2", "B1"), schermo("gamma", "g", "G1")};
    const auto servizi = [](const std::vector<DispositivoSchermo>& l) {
        std::vector<std::string> s;
        for (const auto& d : l) s.push_back(d.servizio);
        return s;
    };
    EXPECT_EQ(servizi(m.ordinati(elenco)), (std::vector<std::string>{"a", "b1", "b2", "g"})) << "nothing preferred";
    m.impostaUltimoMonitor("B1");
    EXPECT_EQ(servizi(m.ordinati(elenco)), (std::vector<std::string>{"b1", "a", "b2", "g"}));
    m.impostaRichiesta("b2", std::nullopt, false, 0);
    EXPECT_EQ(servizi(m.ordinati(elenco)), (std::vector<std::string>{"b2", "a", "b1", "g"}));
    m.impostaUltimoMonitor("Z9");
    EXPECT_EQ(servizi(m.ordinati(elenco)), servizi(elenco)) << "an id nobody has";

    // Both found: the screen coming back after sleep leads, the last
    // monitor stays where its name puts it.
    m.impostaRichiesta(std::nullopt, std::nullopt, false, 0);
    m.impostaUltimoMonitor("B1");
    m.impostaRitorno(schermo("gamma", "g", "G1"));
    EXPECT_EQ(servizi(m.ordinati(elenco)), (std::vector<std::string>{"g", "a", "b1", "b2"}));
    m.impostaRitorno(schermo("delta", "d", "D1"));
    EXPECT_EQ(servizi(m.ordinati(elenco)), (std::vector<std::string>{"b1", "a", "b2", "g"}))
        << "a return to a screen not found leaves the last monitor first";
}

} // namespace
} // namespace orvanto
