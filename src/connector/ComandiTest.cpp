#include "connector/Comandi.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

const Frase nomeEstendi = Comando(Comando::estendi).frase();
const Frase nomeFerma = Comando(Comando::ferma).frase();
const Frase nomeMonitor = Comando(Comando::diventaMonitor).frase();
const Frase motivoLockdown("connettore.rifiuto.lockdown");

struct RigaLog {
    Frase frase;
    bool ok;
    bool operator==(const RigaLog&) const = default;
};

void PrintTo(const RigaLog& riga, std::ostream* os) { *os << riga.frase.testo() << (riga.ok ? " ok" : " no"); }

class ComandiTest : public testing::Test {
protected:
    ComandiTest() {
        comandi.domanda = [this](const std::string& titolo, const std::string&, const std::vector<std::string>& p) {
            domande.push_back({titolo, p.size()});
            if (duranteDomanda) duranteDomanda();
            if (risposte.empty()) return p.size() - 1;
            const auto scelta = risposte.front();
            risposte.pop_front();
            return scelta;
        };
        comandi.avviso = [this](const std::string& titolo, const std::string& testo) {
            avvisi.emplace_back(titolo, testo);
        };
    }

    void pronti() {
        comandi.esegui([this](Comando c) {
            eseguiti.push_back(c);
            return EsitoComando::fatto();
        });
    }
    std::vector<RigaLog> righe() {
        std::vector<RigaLog> tutte;
        for (const auto& voce : comandi.registro()) tutte.push_back({*voce.frase, voce.ok});
        return tutte;
    }

    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("comandi", temp.path() / "impostazioni");
    MainQueue principale;
    bool inLockdown = false;
    Comandi comandi{{*preferenze, principale, [this] { return inLockdown; }}};

    struct Domanda {
        std::string titolo;
        std::size_t pulsanti;
    };
    std::vector<Domanda> domande;
    std::deque<std::size_t> risposte;
    std::function<void()> duranteDomanda;
    std::vector<std::pair<std::string, std::string>> avvisi;
    std::vector<Comando> eseguiti;
};

TEST(ComandiIndirizzi, NameTheCommandAndItsTarget) {
    struct Case {
        const char* indirizzo;
        std::optional<Comando> comando;
        std::optional<std::string> destinazione;
    };
    const std::vector<Case> cases{
        {"orvanto://estendi", Comando::estendi, std::nullopt},
        {"ORVANTO://EXTEND/", Comando::estendi, std::nullopt},
        {"orvanto:ferma", Comando::ferma, std::nullopt},
        {"orvanto:///stop", Comando::ferma, std::nullopt},
        {"orvanto://become-monitor", Comando::diventaMonitor, std::nullopt},
        {"orvanto://diventa-monitor", Comando::diventaMonitor, std::nullopt},
        {"orvanto://ballare", std::nullopt, std::nullopt},
        {"https://estendi", std::nullopt, std::nullopt},
        {"non è un indirizzo", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"orvanto://estendi?nome=%20%20Sala%20riunioni%0A", Comando::estendi, "Sala riunioni"},
        {"orvanto://estendi?name=Sala+riunioni", Comando::estendi, "Sala+riunioni"},
        {"orvanto://estendi?MAC=Studio&name=Altro", Comando::estendi, "Studio"},
        // The first matching item decides, even empty.
        {"orvanto://estendi?mac=&name=Studio", Comando::estendi, std::nullopt},
        {"orvanto://estendi?mac&name=Studio", Comando::estendi, std::nullopt},
        {"orvanto://estendi?x=1&nome=Studio#frammento", Comando::estendi, "Studio"},
        {"orvanto://estendi?nome=%zz", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Comandi::comando(c.indirizzo), c.comando) << c.indirizzo;
        EXPECT_EQ(Comandi::destinazione(c.indirizzo), c.destinazione) << c.indirizzo;
    }
}

TEST_F(ComandiTest, UnknownLinksAreLoggedAsPlainText) {
    pronti();
    for (const char* indirizzo : {"orvanto://ballare", "https://estendi"}) comandi.ricevi(indirizzo);
    comandi.ricevi("orvanto://x\x1b[2J\ny");
    EXPECT_EQ(righe(), (std::vector<RigaLog>{{Frase("connettore.registro.sconosciuto", {"orvanto://ballare"}), false},
                                          {Frase("connettore.registro.sconosciuto", {"https://estendi"}), false},
                                          {Frase("connettore.registro.sconosciuto", {"orvanto://x[2Jy"}), false}}));
    EXPECT_TRUE(avvisi.empty());
    EXPECT_TRUE(domande.empty());
}

TEST_F(ComandiTest, TheRetiredCommandIsRefusedBeforeAnyGate) {
    inLockdown = true;
    comandi.ricevi("orvanto://become-monitor"); // before launch, switch off, Lockdown on
    const Frase motivo("connettore.esito.monitor.ritirato");
    EXPECT_EQ(righe(), (std::vector<RigaLog>{{Frase("connettore.registro.rifiutato", {nomeMonitor, motivo}), false}}));
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0], std::make_pair(Comando(Comando::diventaMonitor).titolo(), motivo.testo()));
    EXPECT_EQ(comandi.inAttesa(), 0u);
    EXPECT_TRUE(domande.empty());
}

TEST_F(ComandiTest, TheSwitchQuestionThenTheConsentQuestion) {
    pronti();
    risposte = {0, 1}; // switch on, then once
    comandi.ricevi("orvanto://estendi?nome=Studio");
    ASSERT_EQ(domande.size(), 2u);
    EXPECT_EQ(domande[0].pulsanti, 2u);
    EXPECT_EQ(domande[1].pulsanti, 3u);
    EXPECT_EQ(righe(), (std::vector<RigaLog>{{Frase("connettore.registro.accesi"), true},
                                          {Frase("connettore.registro.fatto", {nomeEstendi}), true}}));
    EXPECT_EQ(eseguiti, std::vector<Comando>{Comando::estendi});
    EXPECT_FALSE(comandi.sempre(Comando::estendi));
}

TEST_F(ComandiTest, DecliningEitherQuestionOnlyLogs) {
    pronti();
    comandi.ricevi("orvanto://ferma"); // switch question, Escape
    comandi.comandiEsterni(true);
    comandi.ricevi("orvanto://estendi?mac=Studio"); // consent question, Escape
    EXPECT_EQ(righe(), (std::vector<RigaLog>{{Frase("connettore.registro.non.acceso", {nomeFerma}), false},
                                          {Frase("connettore.registro.accesi"), true},
                                          {Frase("connettore.registro.negato", {nomeEstendi}), false}}));
    EXPECT_TRUE(eseguiti.empty());
    EXPECT_TRUE(avvisi.empty());
}

TEST_F(ComandiTest, AlwaysIsStoredUntilTheSwitchGoesOff) {
    pronti();
    comandi.comandiEsterni(true);
    risposte = {0};
    comandi.ricevi("orvanto://estendi?nome=Studio");
    EXPECT_TRUE(comandi.sempre(Comando::estendi));
    comandi.ricevi("orvanto://estendi?nome=Studio"); // no question now
    EXPECT_EQ(domande.size(), 1u);
    EXPECT_EQ(eseguiti.size(), 2u);

    // Under Lockdown an allowed extend is still refused, with a notice.
    inLockdown = true;
    comandi.ricevi("orvanto://estendi?nome=Studio");
    EXPECT_EQ(eseguiti.size(), 2u);
    EXPECT_EQ(avvisi.size(), 1u);
    inLockdown = false;

    comandi.comandiEsterni(false);
    EXPECT_FALSE(comandi.sempre(Comando::estendi));
    EXPECT_EQ(righe(), (std::vector<RigaLog>{{Frase("connettore.registro.accesi"), true},
                                          {Frase("connettore.registro.consentito", {nomeEstendi}), true},
                                          {Frase("connettore.registro.fatto", {nomeEstendi}), true},
                                          {Frase("connettore.registro.fatto", {nomeEstendi}), true},
                                          {Frase("connettore.registro.rifiutato", {nomeEstendi, motivoLockdown}), false},
                                          {Frase("connettore.registro.spenti"), true},
                                          {Frase("connettore.registro.revocato", {nomeEstendi}), true}}));
}

TEST_F(ComandiTest, StopRunsUnaskedOnceCommandsAreOn) {
    pronti();
    comandi.comandiEsterni(true);
    comandi.ricevi("orvanto://stop");
    EXPECT_TRUE(domande.empty());
    EXPECT_EQ(eseguiti, std::vector<Comando>{Comando::ferma});
    EXPECT_EQ(righe().back(), (RigaLog{Frase("connettore.registro.fatto", {nomeFerma}), true}));
}

TEST_F(ComandiTest, AnExtendWithoutTargetOpensTheListUnasked) {
    pronti();
    std::vector<std::optional<std::string>> verso;
    comandi.estendiVerso = [&](std::optional<std::string> nome) {
        verso.push_back(nome);
        return nome ? EsitoComando::fatto() : EsitoComando::elenco();
    };
    comandi.comandiEsterni(true);
    comandi.ricevi("orvanto://estendi?mac=");
    risposte = {1};
    comandi.ricevi("orvanto://estendi?nome=Studio");
    EXPECT_EQ(domande.size(), 1u);
    EXPECT_EQ(verso, (std::vector<std::optional<std::string>>{std::nullopt, "Studio"}));
    EXPECT_TRUE(eseguiti.empty());
    const auto tutte = righe();
    EXPECT_EQ(tutte[1], (RigaLog{Frase("connettore.registro.elenco", {nomeEstendi}), true}));
    EXPECT_EQ(tutte[2], (RigaLog{Frase("connettore.registro.fatto.su", {nomeEstendi, "Studio"}), true}));
}

TEST_F(ComandiTest, TheFeasibilityCheckEndsACommandWithItsOutcome) {
    pronti();
    const Frase motivo("connettore.esito.sei.monitor");
    comandi.fattibile = [&](Comando c) -> std::optional<EsitoComando> {
        if (c == Comando::estendi) return EsitoComando::nonOra(motivo);
        return EsitoComando::giaCosi();
    };
    comandi.ricevi("orvanto://estendi?nome=Studio");
    comandi.ricevi("orvanto://ferma");
    EXPECT_EQ(righe(), (std::vector<RigaLog>{{Frase("connettore.registro.non.ora", {nomeEstendi, motivo}), false},
                                          {Frase("connettore.registro.gia.cosi", {nomeFerma}), true}}));
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0].second, motivo.testo());
    EXPECT_TRUE(domande.empty());
}

TEST_F(ComandiTest, LockdownComingOnDuringAQuestionRefusesTheCommand) {
    pronti();
    comandi.comandiEsterni(true);
    risposte = {1};
    duranteDomanda = [this] { inLockdown = true; };
    comandi.ricevi("orvanto://estendi?nome=Studio");
    EXPECT_TRUE(eseguiti.empty());
    EXPECT_EQ(righe().back(), (RigaLog{Frase("connettore.registro.rifiutato", {nomeEstendi, motivoLockdown}), false}));
    EXPECT_EQ(avvisi.size(), 1u);

    // And during the switch question: not switched on either.
    comandi.comandiEsterni(false);
    inLockdown = false;
    risposte = {0};
    comandi.ricevi("orvanto://ferma");
    EXPECT_FALSE(comandi.comandiEsterni());
    EXPECT_TRUE(eseguiti.empty());
    EXPECT_EQ(righe().back(), (RigaLog{Frase("connettore.registro.rifiutato", {nomeFerma, motivoLockdown}), false}));
}

TEST_F(ComandiTest, LinksBeforeLaunchWaitAndAreDecidedInOrder) {
    comandi.ricevi("orvanto://estendi?nome=Primo");
    comandi.ricevi("orvanto://ferma");
    EXPECT_EQ(comandi.inAttesa(), 2u);
    EXPECT_TRUE(righe().empty());
    risposte = {0, 1, 1}; // switch on and extend once; stop asks nothing
    pronti();
    EXPECT_TRUE(eseguiti.empty()); // on a later turn
    ASSERT_TRUE(principale.runUntil([&] { return eseguiti.size() == 2; }, 30s));
    EXPECT_EQ(eseguiti, (std::vector<Comando>{Comando::estendi, Comando::ferma}));
    EXPECT_EQ(domande.size(), 2u);
    EXPECT_EQ(comandi.inAttesa(), 0u);
}

TEST_F(ComandiTest, AtMostSixteenLinksWaitForTheLaunch) {
    comandi.comandiEsterni(true);
    CapturedLog log;
    for (int i = 0; i < 20; ++i) comandi.ricevi("orvanto://ferma");
    EXPECT_EQ(comandi.inAttesa(), Comandi::attesaMassima);
    const auto righeScarto = std::ranges::count_if(
        log.lines(), [](const std::string& riga) { return riga.find("i seguenti sono scartati") != std::string::npos; });
    EXPECT_EQ(righeScarto, 1);
    pronti();
    ASSERT_TRUE(principale.runUntil([&] { return eseguiti.size() == Comandi::attesaMassima; }, 30s));
    // Nothing more comes later.
    principale.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(eseguiti.size(), Comandi::attesaMassima);
}

} // namespace
