#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace esito = esito_azione;

namespace {

struct RigaRichiesta {
    Frase frase;
    bool ok;
    bool operator==(const RigaRichiesta&) const = default;
};

void PrintTo(const RigaRichiesta& riga, std::ostream* os) { *os << riga.frase.chiave() << (riga.ok ? " ok" : " no"); }

const std::string clienteRichiesta = "claude-ai";

// The road of a request over a scripted question and a scripted preparation.
class AzioniAssistentiRichiestaTest : public testing::Test {
protected:
    AzioniAssistentiRichiestaTest() {
        azioni = nuove();
    }

    std::unique_ptr<A> nuove() {
        auto a = std::make_unique<A>(A::Dipendenze{
            .preferenze = *preferenze,
            .lockdown = [this] { return inLockdown; },
            .registra = [this](const Frase& f, bool ok) { righe.push_back({f, ok}); },
            .connettoreAcceso = [this] { return connettore; },
            .prepara =
                [this](AzioneAI azione, const json& argomenti, const std::string& cliente, Anonimato&) {
                    preparazioni.push_back({azione, argomenti, cliente, preferenze->boolean(sempreDi(azione))});
                    return preparazione(preparazioni.size());
                },
        });
        a->chiedi = [this](const std::string& titolo, const std::string& testo, const A::Pulsanti& pulsanti,
                           std::function<void(A::Risposta)> fine) {
            domande.push_back({titolo, testo, pulsanti});
            inAttesa = std::move(fine);
            if (rispostaSubito) {
                auto f = std::move(inAttesa);
                f(*rispostaSubito);
            }
        };
        a->chiudiConferma = [this](A::Risposta risposta) { rispondi(risposta); };
        return a;
    }

    static std::string sempreDi(AzioneAI azione) {
        return std::string(A::prefissoSempre) + std::string(azione.rawValue());
    }

    // A plan on `bersaglio` whose action counts its runs.
    A::Piano piano(std::string bersaglio = "Studio") {
        return {"Titolo " + bersaglio, "Testo", std::nullopt, std::move(bersaglio), [this] {
                    ++eseguite;
                    return EsitoAzione(esito::Fatto{"fatto", {{"target", "Studio"}}});
                }, {}};
    }

    void chiama(AzioneAI azione, json argomenti = json::object()) {
        azioni->esegui(azione, argomenti, clienteRichiesta, anonimato, [this](RispostaAttrezzo r) { risposte.push_back(r); });
    }
    void rispondi(A::Risposta risposta) {
        if (!inAttesa) return;
        auto fine = std::move(inAttesa);
        inAttesa = nullptr;
        fine(risposta);
    }
    // The one answer and the one activity line of one request.
    void unaRispostaEUnaRiga(std::string_view risultato, std::string_view chiave, bool ok) {
        ASSERT_EQ(risposte.size(), 1u);
        ASSERT_EQ(righe.size(), 1u);
        EXPECT_EQ(risposte[0].dati["result"], risultato);
        EXPECT_EQ(risposte[0].dati["action"], std::string(risposte[0].dati["action"]));
        EXPECT_EQ(righe[0].frase.chiave(), chiave);
        EXPECT_EQ(righe[0].ok, ok);
        EXPECT_EQ(risposte[0].errore, !ok);
    }
    const Frase& motivoDellaRiga(std::size_t i = 0) const {
        return std::get<Frase>(righe.at(i).frase.parti().at(2).valore);
    }

    struct Preparata {
        AzioneAI azione;
        json argomenti;
        std::string cliente;
        bool sempreMemorizzato;
    };
    struct Domanda {
        std::string titolo, testo;
        A::Pulsanti pulsanti;
    };

    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("richiesta", temp.path() / "impostazioni");
    bool inLockdown = false;
    bool connettore = true;
    bool anonimi = false;
    Anonimato anonimato{{.attivo = [this] { return anonimi; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    std::function<A::Preparazione(std::size_t volta)> preparazione = [this](std::size_t) { return piano(); };
    std::optional<A::Risposta> rispostaSubito;
    std::function<void(A::Risposta)> inAttesa;

    std::unique_ptr<A> azioni;
    std::vector<RigaRichiesta> righe;
    std::vector<RispostaAttrezzo> risposte;
    std::vector<Preparata> preparazioni;
    std::vector<Domanda> domande;
    int eseguite = 0;
};

TEST_F(AzioniAssistentiRichiestaTest, AQuestionOffersItsButtonsAndAYesRunsThePlanMadeAgain) {
    chiama(AzioneAI::estendi, {{"name", "Studio"}});
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_TRUE(risposte.empty());
    EXPECT_TRUE(azioni->inAttesa);
    EXPECT_EQ(domande[0].titolo, "Titolo Studio");
    EXPECT_EQ(domande[0].testo, "Testo");
    EXPECT_EQ(domande[0].pulsanti, (A::Pulsanti{{L10n::text("connettore.azione.consenti"), A::Risposta::ora},
                                                {L10n::text("connettore.azione.consenti.sempre"), A::Risposta::sempre},
                                                {L10n::text("connettore.azione.no"), A::Risposta::no}}));
    EXPECT_EQ(eseguite, 0);

    rispondi(A::Risposta::ora);
    EXPECT_FALSE(azioni->inAttesa);
    EXPECT_EQ(eseguite, 1);
    ASSERT_EQ(preparazioni.size(), 2u);
    EXPECT_EQ(preparazioni[1].argomenti, (json{{"name", "Studio"}}));
    EXPECT_EQ(preparazioni[1].cliente, Assistenti::nomeClienteTesto(clienteRichiesta));
    unaRispostaEUnaRiga("done", "connettore.registro.ai.fatto", true);
    EXPECT_EQ(risposte[0].dati, (json{{"action", "extend_screen"}, {"result", "done"}, {"target", "Studio"}}));
    EXPECT_EQ(risposte[0].frase, "fatto");
    EXPECT_EQ(righe[0].frase, Frase("connettore.registro.ai.fatto",
                                    {Assistenti::nomeCliente(clienteRichiesta), AzioneAI(AzioneAI::estendi).frase()}));
    EXPECT_FALSE(preferenze->boolean(sempreDi(AzioneAI::estendi)));
}

TEST_F(AzioniAssistentiRichiestaTest, TheButtonsOfAnEveryTimeActionAndOfAPlanWithItsOwnYes) {
    preparazione = [this](std::size_t) {
        A::Piano p = piano();
        p.pulsanteSi = "Prendi il controllo";
        return p;
    };
    chiama(AzioneAI::comanda, {{"name", "Studio"}});
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_EQ(domande[0].pulsanti, (A::Pulsanti{{"Prendi il controllo", A::Risposta::ora},
                                                {L10n::text("connettore.azione.no"), A::Risposta::no}}));
}

TEST_F(AzioniAssistentiRichiestaTest, ARequestWhileAQuestionWaitsIsBusyUnlessItNeedsNone) {
    chiama(AzioneAI::estendi);
    chiama(AzioneAI::duplica);
    // Answered at once; the first question stays and nothing is queued.
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0].dati, (json{{"action", "start_mirror"}, {"result", "busy"}}));
    EXPECT_EQ(risposte[0].frase, L10n::text("connettore.azione.occupato"));
    EXPECT_TRUE(risposte[0].errore);
    EXPECT_EQ(righe, (std::vector<RigaRichiesta>{{Frase("connettore.registro.ai.occupato",
                                               {Assistenti::nomeCliente(clienteRichiesta), AzioneAI(AzioneAI::duplica).frase()}),
                                         false}}));
    EXPECT_EQ(domande.size(), 1u);
    EXPECT_TRUE(azioni->inAttesa);

    // One that never asks runs meanwhile.
    chiama(AzioneAI::apriGuida);
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(risposte[1].dati["result"], "done");
    EXPECT_EQ(domande.size(), 1u);

    rispondi(A::Risposta::ora);
    ASSERT_EQ(risposte.size(), 3u);
    EXPECT_EQ(risposte[2].dati["action"], "extend_screen");
    EXPECT_EQ(risposte[2].dati["result"], "done");
    EXPECT_EQ(eseguite, 2);
    EXPECT_EQ(righe.size(), 3u);
}

TEST_F(AzioniAssistentiRichiestaTest, BecomeMonitorIsRetiredWhateverTheStateAndNeverPrepared) {
    for (const bool lockdown : {false, true})
        for (const bool automatico : {false, true}) {
            inLockdown = false;
            preferenze->set(A::chiaveAutomatico, automatico);
            inLockdown = lockdown;
            righe.clear();
            risposte.clear();
            chiama(AzioneAI::diventaMonitor);
            unaRispostaEUnaRiga("not_now", "connettore.registro.ai.nonora", false);
            EXPECT_EQ(risposte[0].frase, Frase("connettore.esito.monitor.ritirato").testo());
            EXPECT_EQ(motivoDellaRiga(), Frase("connettore.esito.monitor.ritirato"));
        }
    EXPECT_TRUE(preparazioni.empty());
    EXPECT_TRUE(domande.empty());
}

TEST_F(AzioniAssistentiRichiestaTest, UnderLockdownEveryActionIsRefusedBeforeAnyPreparation) {
    inLockdown = true;
    for (const AzioneAI azione : {AzioneAI::logAcceso, AzioneAI::manda, AzioneAI::estendi}) {
        righe.clear();
        risposte.clear();
        chiama(azione);
        unaRispostaEUnaRiga("not_now", "connettore.registro.ai.nonora", false);
        EXPECT_EQ(motivoDellaRiga(), Frase("connettore.rifiuto.lockdown"));
    }
    EXPECT_TRUE(preparazioni.empty());
}

// What the user's answer and the state after it make of the request waiting.
TEST_F(AzioniAssistentiRichiestaTest, TheAnswerAndWhatChangedMeanwhile) {
    struct Caso {
        const char* nome;
        A::Risposta risposta;
        std::function<void()> intanto;
        // The preparation after the answer; none: the plan on the same target.
        std::function<A::Preparazione()> dopo;
        const char* risultato;
        const char* chiave;
        std::optional<Frase> motivo;
        std::string frase;
    };
    const std::vector<Caso> casi{
        {"declined", A::Risposta::no, {}, {}, "declined", "connettore.registro.ai.negato", {},
         L10n::text("connettore.azione.negato")},
        {"timed out", A::Risposta::nessuna, {}, {}, "no_answer", "connettore.registro.ai.nessuna", {},
         L10n::format("connettore.azione.senza.risposta", {"45"})},
        {"Lockdown switched on, then yes", A::Risposta::ora, [this] { inLockdown = true; }, {}, "not_now",
         "connettore.registro.ai.nonora", Frase("connettore.rifiuto.lockdown"), ""},
        {"connector off, then yes", A::Risposta::ora, [this] { connettore = false; }, {}, "not_now",
         "connettore.registro.ai.nonora", Frase("connettore.azione.spento"), ""},
        {"connector off and Lockdown, then no", A::Risposta::no, [this] { connettore = false; inLockdown = true; }, {},
         "not_now", "connettore.registro.ai.nonora", Frase("connettore.azione.spento"), ""},
        {"done by hand meanwhile", A::Risposta::ora, {},
         [] { return A::Preparazione(EsitoAzione(esito::GiaCosi{"già esteso"})); }, "already",
         "connettore.registro.ai.gia", {}, "già esteso"},
        {"another target after the yes", A::Risposta::ora, {}, [this] { return A::Preparazione(piano("Salotto")); },
         "not_now", "connettore.registro.ai.nonora", Frase("connettore.azione.cambiato"), ""},
        {"a choice is needed now", A::Risposta::ora, {},
         [] { return A::Preparazione(EsitoAzione(esito::Elenco{"quale?", {{"devices", json::array({"a", "b"})}}})); },
         "choose_device", "connettore.registro.ai.elenco", {}, "quale?"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        inLockdown = false;
        connettore = true;
        righe.clear();
        risposte.clear();
        preparazioni.clear();
        eseguite = 0;
        preparazione = [this, &caso](std::size_t volta) {
            return volta == 2 && caso.dopo ? caso.dopo() : A::Preparazione(piano());
        };
        chiama(AzioneAI::estendi);
        ASSERT_TRUE(inAttesa);
        if (caso.intanto) caso.intanto();
        rispondi(caso.risposta);
        unaRispostaEUnaRiga(caso.risultato, caso.chiave, std::string_view(caso.risultato) == "already" ||
                                                            std::string_view(caso.risultato) == "choose_device");
        EXPECT_FALSE(azioni->inAttesa);
        EXPECT_EQ(eseguite, 0);
        if (caso.motivo) {
            EXPECT_EQ(motivoDellaRiga(), *caso.motivo);
            EXPECT_EQ(risposte[0].frase, caso.motivo->testo());
        } else {
            EXPECT_EQ(risposte[0].frase, caso.frase);
        }
        // No second look unless the user said yes and the gates still hold.
        const bool diNuovo = caso.risposta == A::Risposta::ora && connettore && !inLockdown;
        EXPECT_EQ(preparazioni.size(), diNuovo ? 2u : 1u);
    }
    EXPECT_NE(L10n::format("connettore.azione.senza.risposta", {"45"}).find("45"), std::string::npos);
}

TEST_F(AzioniAssistentiRichiestaTest, SwitchingTheConnectorOffEndsTheQuestionAsNotNow) {
    chiama(AzioneAI::estendi);
    connettore = false;
    azioni->connettoreSpento();
    unaRispostaEUnaRiga("not_now", "connettore.registro.ai.nonora", false);
    EXPECT_EQ(motivoDellaRiga(), Frase("connettore.azione.spento"));
    EXPECT_FALSE(azioni->inAttesa);
    EXPECT_EQ(eseguite, 0);
}

TEST_F(AzioniAssistentiRichiestaTest, AlwaysIsStoredBeforeTheSecondPreparationEvenWhenItRefuses) {
    preparazione = [this](std::size_t volta) {
        if (volta == 1) return A::Preparazione(piano());
        return A::Preparazione(EsitoAzione(esito::NonOra{Frase("connettore.azione.schermo.nessuno")}));
    };
    chiama(AzioneAI::estendi);
    rispondi(A::Risposta::sempre);
    ASSERT_EQ(preparazioni.size(), 2u);
    EXPECT_FALSE(preparazioni[0].sempreMemorizzato);
    EXPECT_TRUE(preparazioni[1].sempreMemorizzato);
    EXPECT_TRUE(azioni->sempreConsentita(AzioneAI::estendi));
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0].dati["result"], "not_now");
    // The permission's own line, then the request's.
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0].frase, Frase("connettore.registro.ai.sempre", {AzioneAI(AzioneAI::estendi).frase()}));
    EXPECT_EQ(righe[1].frase.chiave(), "connettore.registro.ai.nonora");

    // From now on it runs unasked.
    preparazione = [this](std::size_t) { return piano(); };
    chiama(AzioneAI::estendi);
    EXPECT_EQ(domande.size(), 1u);
    EXPECT_EQ(eseguite, 1);
    EXPECT_EQ(righe.back().frase.chiave(), "connettore.registro.ai.fatto");
}

TEST_F(AzioniAssistentiRichiestaTest, AnAnswerAfterTheObjectIsGoneDoesNothing) {
    chiama(AzioneAI::estendi);
    azioni.reset();
    rispondi(A::Risposta::ora);
    EXPECT_TRUE(risposte.empty());
    EXPECT_TRUE(righe.empty());
    EXPECT_EQ(eseguite, 0);
}

TEST_F(AzioniAssistentiRichiestaTest, APreparationThatAnswersIsLoggedWithTheRequestsAutomaticFlag) {
    preferenze->set(A::chiaveAutomatico, true);
    preparazione = [](std::size_t) { return A::Preparazione(EsitoAzione(esito::Fatto{"già fatto", {}})); };
    chiama(AzioneAI::estendi);
    unaRispostaEUnaRiga("done", "connettore.registro.ai.fatto.auto", true);
    EXPECT_TRUE(domande.empty());
}

// Lockdown × the three kinds of action × automatic mode × always allowed:
// the question, the activity key and the result, a yes given at once.
TEST_F(AzioniAssistentiRichiestaTest, ThePermissionsDecideTheQuestionAndTheActivityKey) {
    rispostaSubito = A::Risposta::ora;
    const AzioneAI mai = AzioneAI::logAcceso, ogni = AzioneAI::manda, prima = AzioneAI::estendi;
    struct Caso {
        AzioneAI azione;
        bool lockdown, automatico, sempre;
        // Buttons of the question; 0: none asked.
        std::size_t pulsanti;
        const char* chiave;
    };
    std::vector<Caso> casi;
    for (const AzioneAI azione : {mai, ogni, prima})
        for (const bool automatico : {false, true})
            for (const bool sempre : {false, true})
                casi.push_back({azione, true, automatico, sempre, 0, "connettore.registro.ai.nonora"});
    const std::vector<Caso> liberi{
        {mai, false, false, false, 0, "connettore.registro.ai.fatto"},
        {mai, false, true, false, 0, "connettore.registro.ai.fatto"},
        {mai, false, false, true, 0, "connettore.registro.ai.fatto"},
        {mai, false, true, true, 0, "connettore.registro.ai.fatto"},
        {ogni, false, false, false, 2, "connettore.registro.ai.fatto"},
        {ogni, false, true, false, 2, "connettore.registro.ai.fatto"},
        {ogni, false, false, true, 2, "connettore.registro.ai.fatto"},
        {ogni, false, true, true, 2, "connettore.registro.ai.fatto"},
        {prima, false, false, false, 3, "connettore.registro.ai.fatto"},
        {prima, false, true, false, 0, "connettore.registro.ai.fatto.auto"},
        {prima, false, false, true, 0, "connettore.registro.ai.fatto"},
        {prima, false, true, true, 0, "connettore.registro.ai.fatto"},
    };
    casi.insert(casi.end(), liberi.begin(), liberi.end());
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.azione.rawValue()) + " lockdown " + std::to_string(c.lockdown) + " automatico " +
                     std::to_string(c.automatico) + " sempre " + std::to_string(c.sempre));
        TemporaryFolder cartella;
        preferenze = Defaults::suite("permessi", cartella.path() / "impostazioni");
        preferenze->set(A::chiaveAutomatico, c.automatico);
        preferenze->set(sempreDi(c.azione), c.sempre);
        inLockdown = c.lockdown;
        azioni = nuove();
        righe.clear();
        risposte.clear();
        domande.clear();
        chiama(c.azione);
        EXPECT_EQ(domande.size(), c.pulsanti ? 1u : 0u);
        if (!domande.empty()) EXPECT_EQ(domande[0].pulsanti.size(), c.pulsanti);
        ASSERT_FALSE(righe.empty());
        EXPECT_EQ(righe.back().frase.chiave(), c.chiave);
        ASSERT_EQ(risposte.size(), 1u);
        EXPECT_EQ(risposte[0].dati["result"], c.lockdown ? "not_now" : "done");
    }
}

TEST_F(AzioniAssistentiRichiestaTest, NoSixDigitCodeLeavesInAnAnswerWhateverTheAnonymitySwitch) {
    preferenze->set(A::chiaveAutomatico, true);
    for (const bool acceso : {false, true}) {
        SCOPED_TRACE(acceso ? "anonymous" : "names shown");
        anonimi = acceso;
        risposte.clear();
        preparazione = [](std::size_t) {
            return A::Piano{"t", "x", std::nullopt, "", [] {
                                return EsitoAzione(esito::Fatto{"Il codice è 482913.",
                                                                {{"code", "482913"},
                                                                 {"steps", json::array({"enter 482913 there", 7})},
                                                                 {"inner", {{"again", "code 482913"}}}}});
                            }, {}};
        };
        chiama(AzioneAI::estendi);
        preparazione = [](std::size_t) {
            return A::Preparazione(EsitoAzione(esito::NonOra{Frase::letterale("Scrivi 482913 sull'altro computer")}));
        };
        chiama(AzioneAI::estendi);
        ASSERT_EQ(risposte.size(), 2u);
        for (const auto& risposta : risposte) {
            EXPECT_EQ(risposta.frase.find("482913"), std::string::npos) << risposta.frase;
            EXPECT_NE(risposta.frase.find("••••••"), std::string::npos) << risposta.frase;
            EXPECT_EQ(risposta.dati.dump().find("482913"), std::string::npos) << risposta.dati.dump();
        }
        EXPECT_EQ(risposte[0].dati["code"], "••••••");
        EXPECT_EQ(risposte[0].dati["steps"][1], 7);
    }
}

} // namespace

namespace {

TEST_F(AzioniAssistentiRichiestaTest, TheDefaultQuestionIsTheAlertWithFortyFiveSeconds) {
    auto predefinite = std::make_unique<A>(A::Dipendenze{
        .preferenze = *preferenze,
        .lockdown = [] { return false; },
        .registra = [this](const Frase& f, bool ok) { righe.push_back({f, ok}); },
        .connettoreAcceso = [] { return true; },
        .prepara = [this](AzioneAI, const json&, const std::string&, Anonimato&) { return A::Preparazione(piano()); },
    });
    const auto chiamaQui = [&] {
        predefinite->esegui(AzioneAI::estendi, json::object(), clienteRichiesta, anonimato,
                            [this](RispostaAttrezzo r) { risposte.push_back(r); });
    };
    // No alert installed: the question ends at once as unanswered.
    chiamaQui();
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0].dati["result"], "no_answer");
    EXPECT_FALSE(predefinite->inAttesa);

    std::vector<std::chrono::seconds> scadenze;
    predefinite->conferma = [&](const std::string& titolo, const std::string&, const A::Pulsanti& pulsanti,
                                std::chrono::seconds scadenza, std::function<void(A::Risposta)> fine) {
        scadenze.push_back(scadenza);
        EXPECT_EQ(titolo, "Titolo Studio");
        EXPECT_EQ(pulsanti.size(), 3u);
        inAttesa = std::move(fine);
    };
    chiamaQui();
    EXPECT_EQ(scadenze, std::vector<std::chrono::seconds>{std::chrono::seconds(45)});
    rispondi(A::Risposta::ora);
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(risposte[1].dati["result"], "done");
    EXPECT_EQ(righe.size(), 2u);
}

} // namespace
