#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/GuidaPerAssistenti.hpp"
#include "control/TestMotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/resources/Resources.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Caso = StatoPonte::Caso;
using Stato = FTStatusRowView::State;

namespace {

// The switching and setting rows through the whole request flow, over the
// engine doubles, a home folder of their own and a scripted confirmation.
class AzioniAssistentiCambiTest : public testing::Test {
  protected:
    AzioniAssistentiCambiTest() {
        fs::create_directories(casa / "Orvanto" / "Received");
        azioni.chiedi = [this](const std::string& titolo, const std::string& testo,
                               const A::Pulsanti& pulsanti, std::function<void(A::Risposta)> fine) {
            domande.push_back({titolo, testo, pulsanti});
            if (primaDelSi) primaDelSi();
            fine(risposta);
        };
        dispositiviSpecchio = [this] { return collegati; };
        specchiAttivi = [this] { return attivi; };
        fermaSpecchio = [this](const std::string& id, const std::string& nome) {
            fermati.push_back(id + " " + nome);
        };
        controllo->impostaStato(StatoPonte::inAscolto(4000));
    }
    ~AzioniAssistentiCambiTest() override {
        dispositiviSpecchio = collegatiPrima;
        specchiAttivi = attiviPrima;
        fermaSpecchio = fermaPrima;
    }

    RispostaAttrezzo chiama(AzioneAI azione, json argomenti = json::object()) {
        std::vector<RispostaAttrezzo> risposte;
        azioni.esegui(azione, argomenti, "claude-ai", anonimato,
                      [&](RispostaAttrezzo r) { risposte.push_back(r); });
        EXPECT_EQ(risposte.size(), 1u);
        return risposte.empty() ? RispostaAttrezzo{} : risposte[0];
    }
    // What the engines were asked, in order: control's, then transfer's.
    std::vector<std::string> chiamate() const {
        std::vector<std::string> tutte = controllo->azioni;
        tutte.insert(tutte.end(), trasferimento->chiamate.begin(), trasferimento->chiamate.end());
        return tutte;
    }
    static MacDaComandare mac(std::string nome, std::string servizio, std::string ip = "169.254.1.2") {
        return {
            std::move(nome), std::move(servizio), 4000, {{TipoCollegamento::thunderbolt, std::move(ip)}}, {}};
    }

    struct Domanda {
        std::string titolo, testo;
        A::Pulsanti pulsanti;
    };

    const fs::path& impostazioni = isolateSettings();
    // How the flow names the client it is given.
    const std::string cliente = Assistenti::nomeClienteTesto("claude-ai");
    MainQueue principale;
    TemporaryFolder cartella;
    fs::path casa = cartella.path() / "casa";
    std::shared_ptr<Defaults> deposito = Defaults::suite("cambi", cartella.path() / "impostazioni");
    InterfaceFixture nessunaInterfaccia;
    std::shared_ptr<TestMotoreControllo> controllo = TestMotoreControllo::crea(principale, *deposito);
    std::shared_ptr<TestMotoreTrasferimento> trasferimento = [this] {
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.principale = &principale;
        ambiente.casa = casa;
        return TestMotoreTrasferimento::crea(std::move(ambiente));
    }();
    Comandi comandi{{*deposito, principale, [] { return false; }}};
    std::optional<AppRole> ruolo = AppRole::sender;
    bool pausaPC = false, pausaFT = false, anonimo = false;
    std::vector<Frase> righe;
    std::vector<Domanda> domande;
    A::Risposta risposta = A::Risposta::ora;
    std::function<void()> primaDelSi;
    std::vector<DispositivoUSB> collegati;
    std::set<std::string> attivi;
    std::vector<std::string> fermati;
    decltype(dispositiviSpecchio) collegatiPrima = dispositiviSpecchio;
    decltype(specchiAttivi) attiviPrima = specchiAttivi;
    decltype(fermaSpecchio) fermaPrima = fermaSpecchio;
    Anonimato anonimato{{.attivo = [this] { return anonimo; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    A azioni{{.preferenze = *deposito,
              .lockdown = [] { return false; },
              .registra = [this](const Frase& f, bool) { righe.push_back(f); },
              .connettoreAcceso = [] { return true; },
              .controlloInPausa = [this] { return pausaPC; },
              .trasferimentoInPausa = [this] { return pausaFT; },
              .controllo = [this]() -> MotoreControllo& { return *controllo; },
              .trasferimento = [this]() -> MotoreTrasferimento& { return *trasferimento; },
              .comandi = [this]() -> Comandi& { return comandi; },
              .ruolo = [this] { return ruolo; },
              .casa = [this] { return casa; }}};
};

std::string chiaveRegistro(const std::string& risultato) {
    if (risultato == "done") return "connettore.registro.ai.fatto";
    if (risultato == "already") return "connettore.registro.ai.gia";
    return "connettore.registro.ai.nonora";
}

// The plain switches: what each state answers, what the engine was asked,
// and the log line.
TEST_F(AzioniAssistentiCambiTest, SwitchesAnswerFromTheEngineState) {
    const auto dopoAccendi = [this](StatoPonte stato) {
        controllo->dopoAzione = [this, stato](const std::string& a) {
            if (a == "accendi") controllo->impostaStato(stato);
        };
    };
    struct Riga {
        const char* caso;
        AzioneAI azione;
        std::function<void()> stato;
        const char* risultato;
        std::string testo;
        std::vector<std::string> chiamate;
    };
    const std::vector<Riga> righeTabella{
        {"transfer on from off",
         AzioneAI::trasferimentoAcceso,
         [] {},
         "done",
         L10n::text("connettore.azione.fatto.transfer_on"),
         {"accendi"}},
        {"transfer on, no cable after",
         AzioneAI::trasferimentoAcceso,
         [this] { trasferimento->statoFinto = Stato::semplice(Stato::Caso::noCable); },
         "done",
         L10n::text("connettore.azione.fatto.transfer_on.cavo"),
         {"accendi"}},
        {"transfer on, suspended after",
         AzioneAI::trasferimentoAcceso,
         [this] { trasferimento->statoFinto = Stato::semplice(Stato::Caso::sospeso); },
         "done",
         L10n::text("connettore.azione.fatto.transfer_on.pausa"),
         {"accendi"}},
        {"transfer on while running",
         AzioneAI::trasferimentoAcceso,
         [this] { trasferimento->accesoFinto = true; },
         "already",
         L10n::text("connettore.azione.gia.transfer_on"),
         {}},
        {"transfer on waiting for a cable",
         AzioneAI::trasferimentoAcceso,
         [this] { trasferimento->intentoAccesoFinto = true; },
         "already",
         L10n::text("connettore.azione.gia.transfer_on.cavo"),
         {}},
        {"transfer paused, before already",
         AzioneAI::trasferimentoAcceso,
         [this] {
             trasferimento->accesoFinto = true;
             pausaFT = true;
         },
         "not_now",
         L10n::text("connettore.azione.ft.pausa"),
         {}},
        {"transfer off when off",
         AzioneAI::trasferimentoSpento,
         [] {},
         "already",
         L10n::text("connettore.azione.gia.transfer_off"),
         {}},
        {"transfer off while waiting for a cable",
         AzioneAI::trasferimentoSpento,
         [this] { trasferimento->intentoAccesoFinto = true; },
         "done",
         L10n::text("connettore.azione.fatto.transfer_off"),
         {"spegni"}},
        {"transfer off paused",
         AzioneAI::trasferimentoSpento,
         [this] { pausaFT = true; },
         "not_now",
         L10n::text("connettore.azione.ft.pausa"),
         {}},
        {"control on from off",
         AzioneAI::controlloAcceso,
         [&] {
             controllo->impostaStato(StatoPonte::spento());
             dopoAccendi(StatoPonte::inAscolto(4000));
         },
         "done",
         L10n::text("connettore.azione.fatto.control_on"),
         {"accendi"}},
        {"control on, no cable after",
         AzioneAI::controlloAcceso,
         [&] {
             controllo->impostaStato(StatoPonte::spento());
             dopoAccendi(StatoPonte::senzaCavo());
         },
         "done",
         L10n::text("connettore.azione.fatto.control_on.cavo"),
         {"accendi"}},
        {"control on waiting for a cable",
         AzioneAI::controlloAcceso,
         [this] { controllo->impostaStato(StatoPonte::senzaCavo()); },
         "already",
         L10n::text("connettore.azione.gia.control_on"),
         {}},
        {"control on paused, before already",
         AzioneAI::controlloAcceso,
         [this] { pausaPC = true; },
         "not_now",
         L10n::text("connettore.azione.pc.pausa"),
         {}},
        {"control off when off",
         AzioneAI::controlloSpento,
         [this] { controllo->impostaStato(StatoPonte::spento()); },
         "already",
         L10n::text("connettore.azione.gia.control_off"),
         {}},
        {"control off while listening",
         AzioneAI::controlloSpento,
         [] {},
         "done",
         L10n::text("connettore.azione.fatto.control_off"),
         {"spegniDaUtente"}},
        {"control off paused",
         AzioneAI::controlloSpento,
         [this] { pausaPC = true; },
         "not_now",
         L10n::text("connettore.azione.pc.pausa"),
         {}},
        {"return on the commanded side",
         AzioneAI::riprendi,
         [this] {
             controllo->impostaStato(StatoPonte::collegato("Studio", false));
             controllo->impostaDiLa(true);
         },
         "not_now",
         L10n::text("connettore.azione.non.comandi"),
         {}},
        {"return while listening",
         AzioneAI::riprendi,
         [] {},
         "not_now",
         L10n::text("connettore.azione.non.comandi"),
         {}},
        {"return with the cursor here",
         AzioneAI::riprendi,
         [this] { controllo->impostaStato(StatoPonte::collegato("Studio", true)); },
         "already",
         L10n::text("connettore.azione.gia.qui"),
         {}},
        {"return with the cursor away",
         AzioneAI::riprendi,
         [this] {
             controllo->impostaStato(StatoPonte::collegato("Studio", true));
             controllo->impostaDiLa(true);
         },
         "done",
         L10n::text("connettore.azione.fatto.qui"),
         {"riprendiCursore"}},
        {"stop control with no session",
         AzioneAI::stacca,
         [] {},
         "already",
         L10n::text("connettore.azione.gia.staccato"),
         {}},
        {"stop control without a cable",
         AzioneAI::stacca,
         [this] { controllo->impostaStato(StatoPonte::senzaCavo()); },
         "already",
         L10n::text("connettore.azione.gia.staccato"),
         {}},
        {"stop control in a session",
         AzioneAI::stacca,
         [this] { controllo->impostaStato(StatoPonte::collegato("Studio", false)); },
         "done",
         L10n::format("connettore.azione.fatto.staccato", {"Studio"}),
         {"stacca " + L10n::format("connettore.azione.staccato.da", {cliente})}},
        {"stop control while dialling",
         AzioneAI::stacca,
         [this] { controllo->impostaStato(StatoPonte::inCorso("Studio")); },
         "done",
         L10n::format("connettore.azione.fatto.staccato", {"Studio"}),
         {"stacca " + L10n::format("connettore.azione.staccato.da", {cliente})}},
    };
    for (const auto& riga : righeTabella) {
        SCOPED_TRACE(riga.caso);
        controllo->impostaStato(StatoPonte::inAscolto(4000));
        controllo->impostaDiLa(false);
        controllo->dopoAzione = nullptr;
        controllo->azioni.clear();
        trasferimento->accesoFinto = trasferimento->intentoAccesoFinto = false;
        trasferimento->statoFinto = {};
        trasferimento->chiamate.clear();
        pausaPC = pausaFT = false;
        domande.clear();
        righe.clear();
        riga.stato();

        const auto r = chiama(riga.azione);
        EXPECT_EQ(r.dati, (json{{"action", riga.azione.rawValue()}, {"result", riga.risultato}}));
        EXPECT_EQ(r.frase, riga.testo);
        EXPECT_EQ(chiamate(), riga.chiamate);
        // Bringing the pointer home is never asked.
        EXPECT_EQ(domande.size(),
                  std::string_view(riga.risultato) == "done" && !riga.azione.maiChiede() ? 1u : 0u);
        ASSERT_EQ(righe.size(), 1u);
        EXPECT_EQ(righe[0].chiave(), chiaveRegistro(riga.risultato));
    }
}

TEST_F(AzioniAssistentiCambiTest, StopControlExplainsWhichSessionEnds) {
    controllo->impostaStato(StatoPonte::collegato("Studio", true));
    chiama(AzioneAI::stacca);
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_EQ(domande[0].testo, L10n::format("connettore.azione.spiega.stop_control", {"Studio"}));
    EXPECT_EQ(domande[0].titolo, L10n::format("connettore.azione.chiede",
                                              {citazione(cliente), AzioneAI(AzioneAI::stacca).titolo()}));
}

TEST_F(AzioniAssistentiCambiTest, ControlMacFindsTheNameHoweverWritten) {
    controllo->impostaTrovati({mac("Cucina", "cucina._pc"), mac("Studio", "studio._pc")});
    anonimo = true;
    const std::string alias = anonimato.nomeMac("Studio");
    ASSERT_NE(alias, "Studio");
    const std::string sconosciuto =
        Frase("connettore.azione.mac.sconosciuto", {citazione("Cucina") + ", " + citazione("Studio")})
            .testo();
    struct Riga {
        const char* caso;
        json nome;
        const char* risultato;
        std::vector<std::string> chiamate;
    };
    const std::vector<Riga> tabella{
        {"guillemets", "«Studio»", "done", {"comanda Studio"}},
        {"curly quotes and a no-break space", "\u201cstudio\u201d\u00a0", "done", {"comanda Studio"}},
        {"capitals", "STUDIO", "done", {"comanda Studio"}},
        {"the alias shown", alias, "done", {"comanda Studio"}},
        {"quotes only", "\"«»\"", "not_now", {}},
        {"another name", "Salotto", "not_now", {}},
    };
    for (const auto& riga : tabella) {
        SCOPED_TRACE(riga.caso);
        controllo->azioni.clear();
        domande.clear();
        controllo->impostaStato(StatoPonte::inAscolto(4000));
        controllo->dopoAzione = [this](const std::string& a) {
            if (a.starts_with("comanda ")) controllo->impostaStato(StatoPonte::inCorso(a.substr(8)));
        };
        const auto r = chiama(AzioneAI::comanda, {{"name", riga.nome}});
        EXPECT_EQ(r.dati["result"], riga.risultato);
        EXPECT_EQ(controllo->azioni, riga.chiamate);
        if (std::string_view(riga.risultato) == "done") {
            // Anonymous: the data and the sentence carry the alias only.
            EXPECT_EQ(r.dati["mac"], alias);
            EXPECT_EQ(r.frase,
                      anonimato.pulisci(L10n::format("connettore.azione.fatto.comanda", {"Studio"})));
            EXPECT_EQ(r.frase.find("Studio"), std::string::npos) << r.frase;
        } else {
            EXPECT_EQ(r.frase, anonimato.pulisci(sconosciuto));
            EXPECT_TRUE(domande.empty());
        }
    }
}

// Asked every time, automatic mode included, with its own texts and no
// always button.
TEST_F(AzioniAssistentiCambiTest, ControlMacAsksWithItsOwnTextsEvenInAutomaticMode) {
    azioni.automatico(true);
    controllo->impostaTrovati({mac("Studio", "studio._pc")});
    controllo->dopoAzione = [this](const std::string&) {
        controllo->impostaStato(StatoPonte::inCorso("Studio"));
    };
    const auto r = chiama(AzioneAI::comanda, {{"name", " Studio "}});
    EXPECT_EQ(r.dati, (json{{"action", "control_mac"}, {"result", "done"}, {"mac", "Studio"}}));
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_EQ(domande[0].titolo,
              L10n::format("connettore.azione.comanda.titolo", {citazione(cliente), "Studio"}));
    EXPECT_EQ(domande[0].testo, L10n::text("connettore.azione.comanda.testo"));
    EXPECT_EQ(domande[0].pulsanti,
              (A::Pulsanti{{L10n::text("connettore.azione.comanda.si"), A::Risposta::ora},
                           {L10n::text("connettore.azione.no"), A::Risposta::no}}));
}

TEST_F(AzioniAssistentiCambiTest, ControlMacRefusesByTheEngineState) {
    struct Riga {
        const char* caso;
        StatoPonte stato;
        json argomenti;
        const char* risultato;
        std::string testo;
    };
    const std::vector<Riga> tabella{
        {"no name", StatoPonte::inAscolto(1), json::object(), "not_now",
         L10n::text("connettore.azione.manca.nome")},
        {"a blank name",
         StatoPonte::inAscolto(1),
         {{"name", " \n "}},
         "not_now",
         L10n::text("connettore.azione.manca.nome")},
        {"a name that is no string",
         StatoPonte::inAscolto(1),
         {{"name", 7}},
         "not_now",
         L10n::text("connettore.azione.manca.nome")},
        {"dialling",
         StatoPonte::inCorso("Cucina"),
         {{"name", "Studio"}},
         "not_now",
         Frase("connettore.azione.pc.in.corso", {"Cucina"}).testo()},
        {"commanding it already",
         StatoPonte::collegato("Studio", true),
         {{"name", "studio"}},
         "already",
         L10n::format("connettore.azione.gia.comandi", {"Studio"})},
        {"commanded by it",
         StatoPonte::collegato("Studio", false),
         {{"name", "Studio"}},
         "not_now",
         Frase("connettore.azione.pc.gia.collegato", {"Studio"}).testo()},
        {"connected with another",
         StatoPonte::collegato("Cucina", true),
         {{"name", "Studio"}},
         "not_now",
         Frase("connettore.azione.pc.gia.collegato", {"Cucina"}).testo()},
        {"off",
         StatoPonte::spento(),
         {{"name", "Studio"}},
         "not_now",
         L10n::text("connettore.azione.pc.spento")},
        {"no cable",
         StatoPonte::senzaCavo(),
         {{"name", "Studio"}},
         "not_now",
         L10n::text("connettore.d.pc.senza.cavo")},
        {"nothing found",
         StatoPonte::inAscolto(1),
         {{"name", "Studio"}},
         "not_now",
         L10n::text("connettore.azione.nessun.mac")},
    };
    for (const auto& riga : tabella) {
        SCOPED_TRACE(riga.caso);
        controllo->impostaStato(riga.stato);
        const auto r = chiama(AzioneAI::comanda, riga.argomenti);
        EXPECT_EQ(r.dati, (json{{"action", "control_mac"}, {"result", riga.risultato}}));
        EXPECT_EQ(r.frase, riga.testo);
    }
    EXPECT_TRUE(controllo->azioni.empty());
    EXPECT_TRUE(domande.empty());

    pausaPC = true;
    controllo->impostaStato(StatoPonte::inAscolto(1));
    EXPECT_EQ(chiama(AzioneAI::comanda).frase, L10n::text("connettore.azione.pc.pausa"));
}

// The yes was given for one record: the same name on another record runs nothing.
TEST_F(AzioniAssistentiCambiTest, ControlMacApprovedForAComputerThatChangedMeanwhile) {
    controllo->impostaTrovati({mac("Studio", "studio._pc", "169.254.1.2")});
    primaDelSi = [this] { controllo->impostaTrovati({mac("Studio", "studio-2._pc", "169.254.9.9")}); };
    const auto r = chiama(AzioneAI::comanda, {{"name", "Studio"}});
    EXPECT_EQ(r.dati["result"], "not_now");
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.cambiato"));
    EXPECT_TRUE(controllo->azioni.empty());
}

// The engine refused the dial at once: no "done".
TEST_F(AzioniAssistentiCambiTest, ControlMacNotStartedIsNotDone) {
    controllo->impostaTrovati({mac("Studio", "studio._pc")});
    const auto r = chiama(AzioneAI::comanda, {{"name", "Studio"}});
    EXPECT_EQ(controllo->azioni, (std::vector<std::string>{"comanda Studio"}));
    EXPECT_EQ(r.dati, (json{{"action", "control_mac"}, {"result", "not_now"}}));
    EXPECT_EQ(r.frase, Frase("connettore.azione.pc.non.partito", {"Studio"}).testo());
    ASSERT_FALSE(righe.empty());
    EXPECT_EQ(righe.back().chiave(), "connettore.registro.ai.nonora");
}

TEST_F(AzioniAssistentiCambiTest, StopMirrorStopsTheMirroredDevices) {
    collegati = {{"id-a", "iPad di Anna"}, {"id-b", "iPhone"}, {"id-c", "iPad Studio"}};
    attivi = {"id-a", "id-b"};
    const std::string dueNomi = citazione("iPad di Anna") + ", " + citazione("iPhone");
    struct Riga {
        const char* caso;
        json argomenti;
        const char* risultato;
        std::string testo;
        std::vector<std::string> fermati;
    };
    const std::vector<Riga> tabella{
        {"no name: all",
         json::object(),
         "done",
         L10n::format("connettore.azione.fatto.stop_mirror", {dueNomi}),
         {"id-a iPad di Anna", "id-b iPhone"}},
        {"a blank name: all",
         {{"name", "  "}},
         "done",
         L10n::format("connettore.azione.fatto.stop_mirror", {dueNomi}),
         {"id-a iPad di Anna", "id-b iPhone"}},
        {"one by name",
         {{"name", "«IPHONE»"}},
         "done",
         L10n::format("connettore.azione.fatto.stop_mirror", {citazione("iPhone")}),
         {"id-b iPhone"}},
        {"connected, not mirrored",
         {{"name", "iPad Studio"}},
         "not_now",
         Frase("connettore.azione.mirror.sconosciuto", {dueNomi}).testo(),
         {}},
    };
    for (const auto& riga : tabella) {
        SCOPED_TRACE(riga.caso);
        fermati.clear();
        domande.clear();
        const auto r = chiama(AzioneAI::fermaDuplica, riga.argomenti);
        EXPECT_EQ(r.dati, (json{{"action", "stop_mirror"}, {"result", riga.risultato}}));
        EXPECT_EQ(r.frase, riga.testo);
        EXPECT_EQ(fermati, riga.fermati);
        if (!riga.fermati.empty()) {
            ASSERT_EQ(domande.size(), 1u);
            EXPECT_EQ(domande[0].testo,
                      L10n::format("connettore.azione.spiega.stop_mirror",
                                   {riga.fermati.size() == 2 ? dueNomi : citazione("iPhone")}));
        }
    }
    attivi.clear();
    const auto r = chiama(AzioneAI::fermaDuplica);
    EXPECT_EQ(r.dati["result"], "already");
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.gia.stop_mirror"));
}

TEST_F(AzioniAssistentiCambiTest, StopScreenGoesThroughTheCommandExecutor) {
    // Not installed yet: nothing to run it with.
    auto r = chiama(AzioneAI::ferma);
    EXPECT_EQ(r.dati, (json{{"action", "stop_screen"}, {"result", "not_now"}}));
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.avvio"));
    EXPECT_TRUE(domande.empty());

    std::vector<Comando> eseguiti;
    EsitoComando esito = EsitoComando::fatto();
    comandi.esegui([&](Comando c) {
        eseguiti.push_back(c);
        return esito;
    });
    r = chiama(AzioneAI::ferma);
    EXPECT_EQ(r.dati, (json{{"action", "stop_screen"}, {"result", "done"}}));
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.fatto.stop_screen"));
    EXPECT_EQ(eseguiti, (std::vector<Comando>{Comando::ferma}));
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_EQ(domande[0].testo, L10n::text("connettore.azione.spiega.stop_screen"));

    // The user cancelled it in the command's own question.
    esito = EsitoComando::annullato();
    EXPECT_EQ(chiama(AzioneAI::ferma).frase, L10n::text("connettore.azione.annullato"));

    // The feasibility check answers before anyone is asked.
    eseguiti.clear();
    domande.clear();
    comandi.fattibile = [](Comando) { return std::optional(EsitoComando::giaCosi()); };
    r = chiama(AzioneAI::ferma);
    EXPECT_EQ(r.dati["result"], "already");
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.gia.stop_screen"));
    EXPECT_TRUE(eseguiti.empty());
    EXPECT_TRUE(domande.empty());
}

// The request flow answers become_monitor itself; its plan is the stop's
// with the become-monitor command.
TEST_F(AzioniAssistentiCambiTest, BecomeMonitorPreparesTheBecomeMonitorCommand) {
    EXPECT_EQ(std::get<EsitoAzione>(azioni.prepara(AzioneAI::diventaMonitor, {}, "claude-ai", anonimato)),
              EsitoAzione(esito_azione::NonOra{Frase("connettore.azione.avvio")}));
    std::vector<Comando> eseguiti;
    comandi.esegui([&](Comando c) {
        eseguiti.push_back(c);
        return EsitoComando::fatto();
    });
    auto pronta = azioni.prepara(AzioneAI::diventaMonitor, {}, "claude-ai", anonimato);
    ASSERT_TRUE(std::holds_alternative<A::Piano>(pronta));
    EXPECT_EQ(std::get<A::Piano>(pronta).fai(),
              EsitoAzione(esito_azione::Fatto{L10n::text("connettore.azione.fatto.become_monitor")}));
    EXPECT_EQ(eseguiti, (std::vector<Comando>{Comando::diventaMonitor}));
}

TEST_F(AzioniAssistentiCambiTest, OpenGuideOpensTheSectionAndTopicAsked) {
    const GDSection sezione = *GuidaPerAssistenti::sezione("file_transfer");
    const auto argomenti = GuidaPerAssistenti::argomenti(sezione);
    ASSERT_FALSE(argomenti.empty());
    std::string ids;
    for (const auto& [id, s] : GuidaPerAssistenti::sezioni())
        ids += (ids.empty() ? "" : ", ") + id;

    auto r = chiama(AzioneAI::apriGuida, {{"section", "file_transfer"}});
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.avvio"));

    std::vector<std::pair<GDSection, std::optional<std::string>>> aperte;
    azioni.apriGuida = [&](GDSection s, std::optional<std::string> ancora) {
        aperte.emplace_back(s, ancora);
    };
    struct Riga {
        const char* caso;
        json argomenti;
        json dati;
        std::string testo;
        std::optional<std::string> ancora;
    };
    const std::vector<Riga> tabella{
        {"a section",
         {{"section", "file_transfer"}},
         {{"action", "open_guide"}, {"result", "done"}, {"section", "file_transfer"}},
         L10n::format("connettore.azione.fatto.open_guide", {GuidaPerAssistenti::titolo(sezione)}),
         std::nullopt},
        {"an unknown topic",
         {{"section", "file_transfer"}, {"topic", "nowhere"}},
         {{"action", "open_guide"}, {"result", "done"}, {"section", "file_transfer"}},
         L10n::format("connettore.azione.fatto.open_guide", {GuidaPerAssistenti::titolo(sezione)}),
         std::nullopt},
        {"a topic",
         {{"section", "file_transfer"}, {"topic", argomenti[0].ancora}},
         {{"action", "open_guide"},
          {"result", "done"},
          {"section", "file_transfer"},
          {"topic", argomenti[0].ancora}},
         L10n::format("connettore.azione.fatto.open_guide", {argomenti[0].titolo}),
         argomenti[0].ancora},
    };
    for (const auto& riga : tabella) {
        SCOPED_TRACE(riga.caso);
        aperte.clear();
        r = chiama(AzioneAI::apriGuida, riga.argomenti);
        EXPECT_EQ(r.dati, riga.dati);
        EXPECT_EQ(r.frase, riga.testo);
        EXPECT_EQ(aperte,
                  (std::vector<std::pair<GDSection, std::optional<std::string>>>{{sezione, riga.ancora}}));
    }

    aperte.clear();
    for (const json& argomenti : {json::object(), json{{"section", "nowhere"}}, json{{"section", 3}}}) {
        r = chiama(AzioneAI::apriGuida, argomenti);
        EXPECT_EQ(r.frase, Frase("connettore.guida.sezione.sconosciuta", {ids}).testo());
    }
    ruolo = AppRole::receiver;
    EXPECT_EQ(chiama(AzioneAI::apriGuida, {{"section", "file_transfer"}}).frase,
              L10n::text("connettore.azione.guida.monitor"));
    EXPECT_TRUE(aperte.empty());
}

TEST_F(AzioniAssistentiCambiTest, SetExitEdgeStoresTheEdgeAndTellsTheWindows) {
    int annunci = 0;
    const auto osserva = NotificationCenter::defaultCenter().addObserver(
        std::string(A::impostazioniCambiateDaUnAssistente), [&] { ++annunci; });
    auto r = chiama(AzioneAI::bordo, {{"edge", " LEFT "}});
    EXPECT_EQ(r.dati, (json{{"action", "set_exit_edge"}, {"result", "done"}, {"edge", "left"}}));
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.fatto.set_exit_edge",
                                    {BordoDiUscita(BordoDiUscita::sinistro).descrizione()}));
    EXPECT_EQ(controllo->azioni, (std::vector<std::string>{"impostaBordo sinistro"}));
    EXPECT_EQ(annunci, 1);

    r = chiama(AzioneAI::bordo, {{"edge", "left"}});
    EXPECT_EQ(r.dati["result"], "already");
    r = chiama(AzioneAI::bordo, {{"edge", "top"}});
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.bordo.valori"));
    EXPECT_EQ(annunci, 1);
}

TEST_F(AzioniAssistentiCambiTest, SetCornerWidgetWritesTheFourSettings) {
    Preferenze::impostaWidgetAcceso(true);
    Preferenze::impostaWidgetModo(ModoWidget::sempre);
    Preferenze::impostaWidgetAngolo(AngoloWidget::bassoDestra);
    Preferenze::impostaWidgetMisura(MisuraWidget::medio);
    int annunci = 0;
    const auto osserva = NotificationCenter::defaultCenter().addObserver(
        std::string(A::impostazioniCambiateDaUnAssistente), [&] { ++annunci; });

    const A::Riquadro nuovo{true, ModoWidget::angolo, AngoloWidget::altoSinistra, MisuraWidget::grande};
    auto r = chiama(AzioneAI::riquadro, {{"mode", "AT_CORNER"}, {"corner", " top_left"}, {"size", "large"}});
    json atteso = nuovo.dati();
    atteso["action"] = "set_corner_widget";
    atteso["result"] = "done";
    EXPECT_EQ(r.dati, atteso);
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.fatto.set_corner_widget", {nuovo.descrizione()}));
    EXPECT_EQ(domande.at(0).testo,
              L10n::format("connettore.azione.spiega.set_corner_widget", {nuovo.descrizione()}));
    EXPECT_EQ((A::Riquadro{Preferenze::widgetAcceso(), Preferenze::widgetModo(), Preferenze::widgetAngolo(),
                           Preferenze::widgetMisura()}),
              nuovo);
    EXPECT_EQ(trasferimento->chiamate, (std::vector<std::string>{"applicaRiquadro"}));
    EXPECT_EQ(annunci, 1);

    r = chiama(AzioneAI::riquadro, {{"size", "LARGE"}});
    EXPECT_EQ(r.dati, (json{{"action", "set_corner_widget"}, {"result", "already"}}));
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.gia.set_corner_widget", {nuovo.descrizione()}));
    r = chiama(AzioneAI::riquadro, {{"size", "huge"}});
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.riquadro.valori"));
    EXPECT_EQ(annunci, 1);
}

TEST_F(AzioniAssistentiCambiTest, SceltaRiquadroAppliesTheArgumentsInOrder) {
    const A::Riquadro sempre{true, ModoWidget::sempre, AngoloWidget::bassoDestra, MisuraWidget::medio};
    const A::Riquadro nascosto{false, ModoWidget::angolo, AngoloWidget::bassoDestra, MisuraWidget::medio};
    struct Riga {
        const char* caso;
        json argomenti;
        A::Riquadro attuale;
        std::variant<A::Riquadro, Frase> atteso;
    };
    const auto frase = [](const char* chiave) { return std::variant<A::Riquadro, Frase>(Frase(chiave)); };
    const std::vector<Riga> tabella{
        {"nothing", json::object(), sempre, frase("connettore.azione.riquadro.niente")},
        {"not an object", json::array({"on"}), sempre, frase("connettore.azione.riquadro.niente")},
        {"hide",
         {{"on", false}},
         sempre,
         A::Riquadro{false, ModoWidget::sempre, AngoloWidget::bassoDestra, MisuraWidget::medio}},
        {"on as a number", {{"on", 1}}, sempre, frase("connettore.azione.riquadro.valori")},
        {"hide and resize",
         {{"on", false}, {"size", "large"}},
         sempre,
         frase("connettore.azione.riquadro.spento")},
        {"resize hidden", {{"size", "small"}}, nascosto, frase("connettore.azione.riquadro.spento")},
        {"show and resize",
         {{"on", true}, {"size", " Small\n"}},
         nascosto,
         A::Riquadro{true, ModoWidget::angolo, AngoloWidget::bassoDestra, MisuraWidget::piccolo}},
        {"a corner while always",
         {{"corner", "top_left"}},
         sempre,
         frase("connettore.azione.riquadro.angolo.sempre")},
        {"a corner with at_corner",
         {{"mode", "at_corner"}, {"corner", "TOP_LEFT"}},
         sempre,
         A::Riquadro{true, ModoWidget::angolo, AngoloWidget::altoSinistra, MisuraWidget::medio}},
        {"a hyphen",
         {{"mode", "at_corner"}, {"corner", "top-left"}},
         sempre,
         frase("connettore.azione.riquadro.valori")},
        {"a word that is no string", {{"size", 2}}, sempre, frase("connettore.azione.riquadro.valori")},
        {"null", {{"mode", nullptr}}, sempre, frase("connettore.azione.riquadro.valori")},
        {"an unknown word before hiding",
         {{"on", false}, {"mode", "sometimes"}},
         sempre,
         frase("connettore.azione.riquadro.valori")},
    };
    for (const auto& riga : tabella) {
        SCOPED_TRACE(riga.caso);
        EXPECT_EQ(A::sceltaRiquadro(riga.argomenti, riga.attuale), riga.atteso);
    }
}

TEST_F(AzioniAssistentiCambiTest, SceltaBordoReadsTwoWords) {
    const std::vector<std::pair<json, std::optional<BordoDiUscita>>> tabella{
        {" LEFT ", BordoDiUscita::sinistro},
        {"right\n", BordoDiUscita::destro},
        {"Right", BordoDiUscita::destro},
        {"top", std::nullopt},
        {"sinistro", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [valore, atteso] : tabella) {
        SCOPED_TRACE(valore.dump());
        EXPECT_EQ(A::sceltaBordo(valore), atteso);
    }
}

// A home folder of its own, with the folders the rules name.
class SceltaCartellaTest : public AzioniAssistentiCambiTest {
  protected:
    SceltaCartellaTest() {
        for (const char* cartella :
             {"Documents/Incoming", "Desktop", ".config", ".cache/x", "Library/Caches",
              "Library/CloudStorage/Drive", "Library/Mobile Documents/com~apple~CloudDocs/Inbox",
              "Applications/Tool.app/Contents", "Sola"})
            fs::create_directories(casa / cartella);
        std::ofstream(casa / "nota.txt") << "x";
        fs::create_symlink(fuori.path(), casa / "Uscita");
        fs::create_symlink(casa / "Documents", casa / "Doc");
    }
    A::SceltaCartella scelta(const json& valore) { return A::sceltaCartella(valore, *trasferimento, casa); }

    TemporaryFolder fuori;
};

TEST_F(SceltaCartellaTest, TheFolderRules) {
    const auto vale = [](fs::path p) { return A::SceltaCartella{std::move(p), std::nullopt}; };
    const auto no = [](const char* chiave, std::vector<Frase::Parte> parti = {}) {
        return A::SceltaCartella{std::nullopt, Frase(chiave, std::move(parti))};
    };
    const std::string f = fuori.path().string();
    struct Riga {
        json valore;
        A::SceltaCartella attesa;
    };
    const std::vector<Riga> tabella{
        {nullptr, no("connettore.azione.cartella.manca")},
        {42, no("connettore.azione.cartella.manca")},
        {" \n\t", no("connettore.azione.cartella.manca")},
        {" DEFAULT ", vale(casa / "Orvanto" / "Received")},
        {"~/Orvanto/Received", vale(casa / "Orvanto" / "Received")},
        {"orvanto/ricevuti", vale(casa / "Orvanto" / "Received")},
        {" ~/Desktop ", vale(trasferimento->cartellaScrivania())},
        {"Desktop", vale(trasferimento->cartellaScrivania())},
        {"Documents/Incoming", no("connettore.azione.cartella.relativa")},
        {"~Documents", no("connettore.azione.cartella.relativa")},
        {"~/Documents/Incoming", vale(casa / "Documents" / "Incoming")},
        {(casa / "Documents" / "Incoming" / "").string(), vale(casa / "Documents" / "Incoming")},
        {"~/Doc/./Incoming", vale(casa / "Documents" / "Incoming")},
        {"~", no("connettore.azione.cartella.vietata", {"~"})},
        {"~/Documents/..", no("connettore.azione.cartella.vietata", {"~"})},
        {"/tmp", no("connettore.azione.cartella.fuori", {"/tmp"})},
        {"~/Uscita", no("connettore.azione.cartella.fuori", {f})},
        {"~/.config", no("connettore.azione.cartella.vietata", {"~/.config"})},
        {"~/.cache/x", no("connettore.azione.cartella.vietata", {"~/.cache/x"})},
        {"~/Library/Caches", no("connettore.azione.cartella.vietata", {"~/Library/Caches"})},
        {"~/library", no("connettore.azione.cartella.vietata", {"~/library"})},
        {"~/Library/CloudStorage", no("connettore.azione.cartella.vietata", {"~/Library/CloudStorage"})},
        {"~/Library/CloudStorage/Drive", vale(casa / "Library/CloudStorage/Drive")},
        {"~/Library/Mobile Documents/com~apple~CloudDocs/Inbox",
         vale(casa / "Library/Mobile Documents/com~apple~CloudDocs/Inbox")},
        {"~/Applications/Tool.app/Contents",
         no("connettore.azione.cartella.vietata", {"~/Applications/Tool.app/Contents"})},
        {"~/Missing/Here", no("connettore.azione.cartella.manca.su.disco", {"~/Missing/Here"})},
        {"~/nota.txt", no("connettore.azione.cartella.non.cartella", {"~/nota.txt"})},
    };
    for (const auto& riga : tabella) {
        SCOPED_TRACE(riga.valore.dump());
        const auto s = scelta(riga.valore);
        EXPECT_EQ(s.percorso, riga.attesa.percorso);
        EXPECT_EQ(s.problema, riga.attesa.problema);
    }
    // Nothing was made on the way.
    EXPECT_FALSE(fs::exists(casa / "Missing"));
}

TEST_F(SceltaCartellaTest, AFolderThisUserCannotWriteIsRefused) {
    fs::permissions(casa / "Sola", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((casa / "Sola").c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes everywhere (root)";
    const auto s = scelta("~/Sola");
    EXPECT_FALSE(s.percorso);
    EXPECT_EQ(s.problema, Frase("connettore.azione.cartella.non.scrivibile", {"~/Sola"}));
}

TEST_F(SceltaCartellaTest, SetArrivalFolderThroughTheFlow) {
    trasferimento->cartellaArrivoFinta = trasferimento->cartellaPredefinita();
    int annunci = 0;
    const auto osserva = NotificationCenter::defaultCenter().addObserver(
        std::string(A::impostazioniCambiateDaUnAssistente), [&] { ++annunci; });

    auto r = chiama(AzioneAI::cartellaArrivo, {{"folder", "~/Documents/Incoming/"}});
    EXPECT_EQ(
        r.dati,
        (json{{"action", "set_arrival_folder"}, {"result", "done"}, {"folder", "~/Documents/Incoming"}}));
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.fatto.set_arrival_folder", {"~/Documents/Incoming"}));
    EXPECT_EQ(domande.at(0).testo,
              L10n::format("connettore.azione.spiega.set_arrival_folder", {"~/Documents/Incoming"}));
    EXPECT_EQ(trasferimento->chiamate,
              (std::vector<std::string>{"impostaCartellaArrivo " + (casa / "Documents/Incoming").string() +
                                        " personale"}));
    EXPECT_EQ(annunci, 1);

    // The folder in use, written otherwise.
    trasferimento->cartellaArrivoFinta = casa / "Documents" / "." / "Incoming" / "";
    r = chiama(AzioneAI::cartellaArrivo, {{"folder", "~/Doc/Incoming"}});
    EXPECT_EQ(r.dati["result"], "already");
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.gia.set_arrival_folder", {"~/Documents/Incoming"}));

    // The default folder is no personal folder.
    trasferimento->chiamate.clear();
    r = chiama(AzioneAI::cartellaArrivo, {{"folder", "default"}});
    EXPECT_EQ(r.dati["folder"], "~/Orvanto/Received");
    EXPECT_EQ(trasferimento->chiamate,
              (std::vector<std::string>{"impostaCartellaArrivo " + (casa / "Orvanto/Received").string()}));

    r = chiama(AzioneAI::cartellaArrivo, {{"folder", "/tmp"}});
    EXPECT_EQ(r.dati["result"], "not_now");
    EXPECT_EQ(r.frase, Frase("connettore.azione.cartella.fuori", {"/tmp"}).testo());
    EXPECT_EQ(annunci, 2);
}

// The yes was given for a folder; by then the name leads elsewhere.
TEST_F(SceltaCartellaTest, SetArrivalFolderApprovedThenReplacedByALink) {
    trasferimento->cartellaArrivoFinta = trasferimento->cartellaPredefinita();
    fs::create_directories(casa / "Altrove");
    primaDelSi = [this] {
        fs::remove_all(casa / "Documents" / "Incoming");
        fs::create_symlink(casa / "Altrove", casa / "Documents" / "Incoming");
    };
    const auto r = chiama(AzioneAI::cartellaArrivo, {{"folder", "~/Documents/Incoming"}});
    EXPECT_EQ(r.dati["result"], "not_now");
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.cambiato"));
    EXPECT_TRUE(trasferimento->chiamate.empty());
    EXPECT_EQ(trasferimento->cartellaArrivoFinta, trasferimento->cartellaPredefinita());
}

TEST_F(SceltaCartellaTest, ShowArrivalFolderOpensItAsTheEngineDoes) {
    trasferimento->cartellaArrivoFinta = casa / "Documents" / "Nuova";
    const auto r = chiama(AzioneAI::mostraCartella);
    EXPECT_EQ(r.dati,
              (json{{"action", "show_arrival_folder"}, {"result", "done"}, {"folder", "~/Documents/Nuova"}}));
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.fatto.show_arrival_folder", {"~/Documents/Nuova"}));
    EXPECT_EQ(trasferimento->chiamate, (std::vector<std::string>{"apriCartellaArrivo"}));
}

// The refusals are phrases looked up when shown: each key is in both tables.
TEST(AzioniAssistentiCambi, EveryRefusalKeyIsInBothTables) {
    const std::vector<std::string> chiavi{"connettore.azione.avvio",
                                          "connettore.azione.non.comandi",
                                          "connettore.azione.manca.nome",
                                          "connettore.azione.pc.in.corso",
                                          "connettore.azione.pc.gia.collegato",
                                          "connettore.azione.pc.spento",
                                          "connettore.azione.pc.non.partito",
                                          "connettore.azione.mirror.sconosciuto",
                                          "connettore.azione.guida.monitor",
                                          "connettore.azione.bordo.valori",
                                          "connettore.azione.cartella.manca",
                                          "connettore.azione.cartella.relativa",
                                          "connettore.azione.cartella.fuori",
                                          "connettore.azione.cartella.vietata",
                                          "connettore.azione.cartella.manca.su.disco",
                                          "connettore.azione.cartella.non.cartella",
                                          "connettore.azione.cartella.non.scrivibile",
                                          "connettore.azione.riquadro.niente",
                                          "connettore.azione.riquadro.valori",
                                          "connettore.azione.riquadro.spento",
                                          "connettore.azione.riquadro.angolo.sempre"};
    for (const char* lingua : {"it", "en"}) {
        std::ifstream in(Resources::root() / "l10n" / (std::string(lingua) + ".json"));
        const json tabella = json::parse(in, nullptr, false);
        for (const auto& chiave : chiavi)
            EXPECT_TRUE(tabella.contains(chiave)) << lingua << ": " << chiave;
    }
}

} // namespace
