#include "app/EsecutoreComandi.hpp"

#include "app/MasterAppDelegate.hpp"
#include "app/MasterAppDelegateRegistro.hpp"
#include "foundation/Frase.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"

#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvanto {

void PrintTo(const EsitoComando& esito, std::ostream* out) {
    static const char* const nomi[] = {"nonOra", "fatto", "giaCosi", "annullato", "elenco"};
    *out << nomi[static_cast<int>(esito.caso())];
    if (esito.motivo()) {
        *out << "(" << esito.motivo()->chiave();
        for (const auto& parte : esito.motivo()->parti())
            if (const auto* testo = std::get_if<std::string>(&parte.valore)) *out << ", \"" << *testo << "\"";
        *out << ")";
    }
}

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Chiusure = MasterAppDelegateServizi::ChiusureComandi;
using Tipo = SCNomeDetto::Esito::Tipo;

DispositivoSchermo schermo(std::string nome, std::string servizio, bool audio) {
    DispositivoSchermo d;
    d.nome = std::move(nome);
    d.servizio = std::move(servizio);
    d.riproduceAudio = audio;
    return d;
}

const DispositivoSchermo nord = schermo("Studio Nord", "nord._orvanto", false);
const DispositivoSchermo sud = schermo("Studio Sud", "sud._orvanto", false);
const DispositivoSchermo ufficio = schermo("Ufficio", "ufficio._orvanto", true);
// Two screens with one name: the list tells them apart by service.
const DispositivoSchermo gemelloA = schermo("Studio", "gemello-a._orvanto", false);
const DispositivoSchermo gemelloB = schermo("Studio", "gemello-b._orvanto", false);

// Stands in for the matching of spoken names: a name fits the screens whose
// name begins with it; "sì, quello" only confirms; "fantasma" names a
// service that is no longer among those found.
SCNomeDetto::Esito cercaPerProva(const std::string& detto, const SCNomeDetto::Candidati& candidati) {
    if (detto == "sì, quello") return {Tipo::conferma, {}, {}};
    if (detto == "fantasma") return {Tipo::trovato, "fantasma._orvanto", {}};
    std::vector<std::string> nomi;
    std::string servizio;
    for (const auto& [nome, suo] : candidati) {
        if (nome.rfind(detto, 0) == 0) {
            nomi.push_back(nome);
            servizio = suo;
        }
    }
    if (nomi.size() == 1) return {Tipo::trovato, servizio, {}};
    if (nomi.size() > 1) return {Tipo::ambiguo, {}, nomi};
    return {};
}

EsitoComando nonOra(const std::string& chiave, std::vector<Frase::Parte> parti = {}) {
    return EsitoComando::nonOra(Frase(chiave, std::move(parti)));
}

std::string elenco(const std::vector<std::string>& nomi) {
    std::string testo;
    for (const auto& nome : nomi)
        testo += (testo.empty() ? "" : ", ") + citazione(nome);
    return testo;
}

enum class Ruolo { nessuno, sender, receiver };

// The real delegate, launched with recorders for its services and this
// executor installed by the launch itself.
struct Banco {
    explicit Banco(EsecutoreComandi::Cerca cerca = cercaPerProva) {
        auto servizi = r.servizi(coda);
        servizi.esecutore = [cerca = std::move(cerca)](std::weak_ptr<MasterAppDelegate> debole) {
            return EsecutoreComandi(std::move(debole), cerca).chiusure();
        };
        delegato = MasterAppDelegate::crea(AppEdition::full, std::move(servizi));
        delegato->applicationWillFinishLaunching();
        delegato->applicationDidFinishLaunching();
        chiamate().clear();
    }

    void conRuolo(Ruolo ruolo) {
        if (ruolo == Ruolo::sender) delegato->estendiDaTastiera();
        if (ruolo == Ruolo::receiver) r.chiamate->esegui("MotoreSchermo.avviaRicezione");
        chiamate().clear();
    }

    const Chiusure& chiusure() const { return r.connettore->comandiInstallati; }
    std::vector<std::string>& chiamate() { return r.chiamate->elenco; }

    void passa(std::chrono::milliseconds tempo) {
        clock.advance(tempo);
        coda.drain();
    }

    ManualClock clock;
    MainQueue coda{clock};
    registro::Tutti r;
    std::shared_ptr<MasterAppDelegate> delegato;
};

class EsecutoreComandiTest : public ::testing::Test {
  protected:
    // The executor's own log lines.
    std::vector<std::string> righe() const {
        const std::string tag = "] [Orvanto] ";
        std::vector<std::string> out;
        for (const auto& riga : log.lines()) {
            auto at = riga.find(tag);
            if (at != std::string::npos && riga.compare(at + tag.size(), 4, "🗣") == 0)
                out.push_back(riga.substr(at + tag.size()));
        }
        return out;
    }

    CapturedLog log;
    Banco b;
    registro::Tutti& r = b.r;
    const Chiusure& chiusure() const { return b.chiusure(); }
    std::vector<std::string>& chiamate() { return b.chiamate(); }
};

TEST_F(EsecutoreComandiTest, TheLaunchInstallsAllThreeClosures) {
    EXPECT_TRUE(chiusure().fattibile);
    EXPECT_TRUE(chiusure().esegui);
    EXPECT_TRUE(chiusure().estendiVerso);
}

struct Caso {
    const char* cosa;
    Ruolo ruolo = {};
    std::vector<DispositivoSchermo> trovati;
    std::optional<DispositivoSchermo> selezionato;
    std::function<std::optional<EsitoComando>(const Chiusure&)> comando;
    std::optional<EsitoComando> esito;
    // The calls the command makes on the services, exactly.
    std::vector<std::string> chiamate;
    std::vector<std::string> scelti = {};
    std::vector<std::string> righe = {};
};

auto fattibile(Comando comando) {
    return [comando](const Chiusure& c) { return c.fattibile(comando); };
}
auto esegui(Comando comando) {
    return [comando](const Chiusure& c) -> std::optional<EsitoComando> { return c.esegui(comando); };
}
auto estendiVerso(std::optional<std::string> nome) {
    return [nome](const Chiusure& c) -> std::optional<EsitoComando> { return c.estendiVerso(nome); };
}

TEST_F(EsecutoreComandiTest, OutcomesOfEachCase) {
    using R = Ruolo;
    const std::vector<std::string> mostra{"SCSceltaRapida.mostra"};
    const std::vector<std::string> scegli{"SCSceltaRapida.scegli"};
    const std::vector<Caso> casi{
        {"extend while extending changes nothing",
         R::sender,
         {ufficio},
         {},
         esegui(Comando::estendi),
         EsitoComando::giaCosi(),
         {}},
        {"extend while a screen",
         R::receiver,
         {ufficio},
         {},
         esegui(Comando::estendi),
         nonOra("connettore.esito.sei.monitor"),
         {}},
        {"extend may go on with no role", R::nessuno, {}, {}, fattibile(Comando::estendi), std::nullopt, {}},
        {"the retired command, asked",
         R::nessuno,
         {},
         {},
         fattibile(Comando::diventaMonitor),
         nonOra("connettore.esito.monitor.ritirato"),
         {}},
        {"the retired command, run while a screen",
         R::receiver,
         {},
         {},
         esegui(Comando::diventaMonitor),
         nonOra("connettore.esito.monitor.ritirato"),
         {}},
        {"stop with no role cancels the return after sleep",
         R::nessuno,
         {},
         {},
         esegui(Comando::ferma),
         EsitoComando::giaCosi(),
         {"MotoreSchermo.annullaRitorno"}},
        {"stop may go on while a screen", R::receiver, {}, {}, fattibile(Comando::ferma), std::nullopt, {}},
        {"extend onto no name opens the list",
         R::nessuno,
         {nord, sud},
         {},
         estendiVerso(std::nullopt),
         EsitoComando::elenco(),
         mostra,
         {},
         {"🗣 Estendi da fuori, senza nome → l'elenco dei dispositivi"}},
        {"a name that fits one screen chooses it",
         R::nessuno,
         {nord, sud, ufficio},
         {},
         estendiVerso("Ufficio"),
         EsitoComando::fatto(),
         scegli,
         {"ufficio._orvanto"},
         {"🗣 Estendi da fuori su «Ufficio» → Ufficio"}},
        {"a name that fits two screens names both",
         R::nessuno,
         {nord, sud, ufficio},
         {},
         estendiVerso("Studio"),
         nonOra("sc.voce.ambiguo", {"Studio", elenco({"Studio Nord", "Studio Sud"})}),
         mostra,
         {},
         {"🗣 Estendi da fuori su «Studio»: non è chiaro quale → resta l'elenco"}},
        {"confirming with three screens and none selected asks which",
         R::nessuno,
         {nord, sud, ufficio},
         {},
         estendiVerso("sì, quello"),
         nonOra("sc.voce.quale"),
         mostra},
        {"confirming with one screen found chooses it",
         R::nessuno,
         {sud},
         {},
         estendiVerso("sì, quello"),
         EsitoComando::fatto(),
         scegli,
         {"sud._orvanto"}},
        {"confirming chooses the screen selected in the picker",
         R::nessuno,
         {nord, sud, ufficio},
         nord,
         estendiVerso("sì, quello"),
         EsitoComando::fatto(),
         scegli,
         {"nord._orvanto"}},
        {"confirming with no screen found",
         R::nessuno,
         {},
         {},
         estendiVerso("sì, quello"),
         nonOra("sc.voce.nessuno"),
         mostra},
        {"a name and no screen found",
         R::nessuno,
         {},
         {},
         estendiVerso("Cucina"),
         nonOra("sc.voce.nessuno"),
         mostra},
        {"an empty name is still a name",
         R::nessuno,
         {},
         {},
         estendiVerso(""),
         nonOra("sc.voce.nessuno"),
         mostra},
        {"an unknown name lists the screens, told apart",
         R::nessuno,
         {gemelloA, gemelloB, ufficio},
         {},
         estendiVerso("Cucina"),
         nonOra("sc.voce.sconosciuto",
                {"Cucina", elenco({"gemello-a._orvanto", "gemello-b._orvanto", "Ufficio"})}),
         mostra},
        {"a match whose screen has gone keeps the list",
         R::nessuno,
         {ufficio},
         {},
         estendiVerso("fantasma"),
         nonOra("sc.voce.sconosciuto", {"fantasma", elenco({"Ufficio"})}),
         mostra},
        {"extend onto a name while extending",
         R::sender,
         {ufficio},
         {},
         estendiVerso("Ufficio"),
         EsitoComando::giaCosi(),
         {}},
        {"extend onto a name while a screen",
         R::receiver,
         {ufficio},
         {},
         estendiVerso("Ufficio"),
         nonOra("connettore.esito.sei.monitor"),
         {}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        Banco banco;
        banco.r.schermo->dispositivi = caso.trovati;
        banco.r.finestreSchermo->scelto = caso.selezionato;
        banco.conRuolo(caso.ruolo);
        const auto righePrima = righe().size();

        EXPECT_EQ(caso.comando(banco.chiusure()), caso.esito);
        EXPECT_EQ(banco.chiamate(), caso.chiamate);
        std::vector<std::string> scelti;
        for (const auto& schermo : banco.r.finestreSchermo->scelte)
            scelti.push_back(schermo.servizio);
        EXPECT_EQ(scelti, caso.scelti);
        auto dette = righe();
        dette.erase(dette.begin(), dette.begin() + static_cast<std::ptrdiff_t>(righePrima));
        if (!caso.righe.empty()) {
            EXPECT_EQ(dette, caso.righe);
        }
    }
}

TEST_F(EsecutoreComandiTest, StopWithNoRoleSaysWhyTheReturnIsCancelled) {
    EXPECT_EQ(chiusure().esegui(Comando::ferma), EsitoComando::giaCosi());
    EXPECT_THAT(r.schermo->motivi, ElementsAre("lo stop chiesto da fuori, a schermo fermo"));
}

TEST_F(EsecutoreComandiTest, StopWhileExtendingEndsTheRoleAndThePickerReturns) {
    b.conRuolo(Ruolo::sender);
    EXPECT_EQ(chiusure().esegui(Comando::ferma), EsitoComando::fatto());
    EXPECT_THAT(r.schermo->motivi, ElementsAre("lo stop chiesto da fuori"));
    EXPECT_THAT(chiamate(), Contains("SenderEngine.stop"));
    EXPECT_EQ(b.delegato->currentRole(), std::nullopt);
    b.passa(std::chrono::milliseconds(99));
    EXPECT_THAT(chiamate(), Not(Contains("RolePicker.mostra")));
    b.passa(std::chrono::milliseconds(1));
    EXPECT_THAT(chiamate(), Contains("RolePicker.mostra"));
}

TEST_F(EsecutoreComandiTest, StopWhileAScreenEndsTheRoleWithoutTouchingTheReturn) {
    b.conRuolo(Ruolo::receiver);
    EXPECT_EQ(chiusure().esegui(Comando::ferma), EsitoComando::fatto());
    EXPECT_THAT(r.schermo->motivi, IsEmpty());
    EXPECT_THAT(chiamate(), Contains("ReceiverEngine.stop"));
    EXPECT_EQ(b.delegato->currentRole(), std::nullopt);
}

TEST_F(EsecutoreComandiTest, ExtendWithNoRoleStartsTheSender) {
    EXPECT_EQ(chiusure().esegui(Comando::estendi), EsitoComando::fatto());
    EXPECT_EQ(b.delegato->currentRole(), AppRole::sender);
    EXPECT_THAT(chiamate(), Contains("SenderEngine.init"));
}

TEST_F(EsecutoreComandiTest, WhereThePickerCannotExtendTheKeyboardPathRuns) {
    r.schermo->estendere = false;
    EXPECT_EQ(chiusure().estendiVerso(std::nullopt), EsitoComando::fatto());
    EXPECT_EQ(b.delegato->currentRole(), AppRole::sender);
    EXPECT_THAT(chiamate(), Not(Contains("SCSceltaRapida.mostra")));
}

// The real matching, as the application installs it, sees each screen's
// name and then its service.
TEST_F(EsecutoreComandiTest, TheRealMatchingChoosesByNameOrByService) {
    struct Detto {
        const char* nome;
        const char* scelto;
    };
    for (const Detto& detto : {Detto{"sul mio Studio Nord", "nord._orvanto"},
                               Detto{"gemello-b._orvanto", "gemello-b._orvanto"},
                               Detto{"estendi sull'ufficio, grazie", "ufficio._orvanto"}}) {
        SCOPED_TRACE(detto.nome);
        Banco banco(SCNomeDetto::cerca);
        banco.r.schermo->dispositivi = {nord, gemelloA, gemelloB, ufficio};
        EXPECT_EQ(banco.chiusure().estendiVerso(std::string(detto.nome)), EsitoComando::fatto());
        ASSERT_EQ(banco.r.finestreSchermo->scelte.size(), 1u);
        EXPECT_EQ(banco.r.finestreSchermo->scelte.front().servizio, detto.scelto);
    }
}

TEST_F(EsecutoreComandiTest, CommandsAfterTheDelegateIsGoneAreCancelled) {
    const Chiusure tenute = chiusure();
    b.delegato.reset();
    chiamate().clear();
    EXPECT_EQ(tenute.fattibile(Comando::ferma), std::nullopt);
    EXPECT_EQ(tenute.esegui(Comando::estendi), EsitoComando::annullato());
    EXPECT_EQ(tenute.estendiVerso("Ufficio"), EsitoComando::annullato());
    EXPECT_THAT(chiamate(), IsEmpty());
}

} // namespace
} // namespace orvanto
