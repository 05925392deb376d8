#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/MotoreSchermo.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace esito = orvanto::esito_azione;

namespace {

DispositivoSchermo schermo(std::string nome, std::string servizio) {
    DispositivoSchermo d;
    d.nome = std::move(nome);
    d.servizio = std::move(servizio);
    return d;
}

// The two actions that choose a screen or a mirrored device, over scripted
// device hooks, command check and question.
class AzioniAssistentiSceltaTest : public testing::Test {
protected:
    AzioniAssistentiSceltaTest() {
        dispositiviSchermo = [this] { return schermi; };
        estendiSuSchermo = [this](const DispositivoSchermo& d) { estesi.push_back(d.servizio); };
        dispositiviSpecchio = [this] { return usb; };
        specchiAttivi = [this] { return attivi; };
        avviaSpecchio = [this](const std::string& id, const std::string& nome) { avviati.push_back(id + "/" + nome); };
        mancaFotocamera = [this] { return senzaFotocamera; };
        specchioInPausa = [this] { return inPausa; };
        schermoIOSViaCavo = [this] { return viaCavo; };
        azioni.chiedi = [this](const std::string& titolo, const std::string& testo, const A::Pulsanti&,
                               std::function<void(A::Risposta)> fine) {
            domande.push_back(titolo + "|" + testo);
            if (primaDelSi) primaDelSi();
            fine(A::Risposta::ora);
        };
    }
    ~AzioniAssistentiSceltaTest() override {
        dispositiviSchermo = schermiPrima;
        estendiSuSchermo = estendiPrima;
        dispositiviSpecchio = usbPrima;
        specchiAttivi = attiviPrima;
        avviaSpecchio = avviaPrima;
        mancaFotocamera = fotocameraPrima;
        specchioInPausa = pausaPrima;
        schermoIOSViaCavo = cavoPrima;
    }

    A::Preparazione prepara(AzioneAI azione, json argomenti = json::object()) {
        return azioni.prepara(azione, argomenti, "Claude", anonimato);
    }
    // The answer given at once, or none for a plan.
    static std::optional<EsitoAzione> esitoDi(const A::Preparazione& p) {
        if (const auto* e = std::get_if<EsitoAzione>(&p)) return *e;
        return std::nullopt;
    }
    static std::string bersaglioDi(const A::Preparazione& p) {
        const auto* piano = std::get_if<A::Piano>(&p);
        return piano ? piano->bersaglio : "(no plan)";
    }
    RispostaAttrezzo chiama(AzioneAI azione, json argomenti) {
        std::vector<RispostaAttrezzo> risposte;
        azioni.esegui(azione, argomenti, "claude-ai", anonimato, [&](RispostaAttrezzo r) { risposte.push_back(r); });
        EXPECT_EQ(risposte.size(), 1u);
        return risposte.empty() ? RispostaAttrezzo{} : risposte[0];
    }

    decltype(dispositiviSchermo) schermiPrima = dispositiviSchermo;
    decltype(estendiSuSchermo) estendiPrima = estendiSuSchermo;
    decltype(dispositiviSpecchio) usbPrima = dispositiviSpecchio;
    decltype(specchiAttivi) attiviPrima = specchiAttivi;
    decltype(avviaSpecchio) avviaPrima = avviaSpecchio;
    decltype(mancaFotocamera) fotocameraPrima = mancaFotocamera;
    decltype(specchioInPausa) pausaPrima = specchioInPausa;
    decltype(schermoIOSViaCavo) cavoPrima = schermoIOSViaCavo;

    std::vector<DispositivoSchermo> schermi{schermo("Studio", "Studio (A)"), schermo("Studio", "Studio (B)"),
                                            schermo("Cucina", "cucina-1")};
    std::vector<std::string> estesi;
    std::vector<DispositivoUSB> usb;
    std::set<std::string> attivi;
    std::vector<std::string> avviati;
    bool senzaFotocamera = false, inPausa = false;
    std::optional<std::string> viaCavo;
    std::optional<EsitoComando> fattibile;
    bool virtualePresente = false;
    StatoSchermo stato = StatoSchermo::spento();
    std::vector<std::string> domande;
    std::function<void()> primaDelSi;
    bool anonimo = false;

    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("scelta", temp.path() / "impostazioni");
    Anonimato anonimato{{.attivo = [this] { return anonimo; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    A azioni{{.preferenze = *preferenze,
              .lockdown = [] { return false; },
              .registra = [](const Frase&, bool) {},
              .connettoreAcceso = [] { return true; },
              .schermoVirtualePresente = [this] { return virtualePresente; },
              .fattibile = [this](Comando) { return fattibile; },
              .rifiutoSchermo = [this] { return A::statoSchermo(stato); }}};
};

TEST_F(AzioniAssistentiSceltaTest, TwoScreensOfOneNameAreListedByServiceName) {
    const auto esito = esitoDi(prepara(AzioneAI::estendi));
    ASSERT_TRUE(esito);
    const auto* elenco = std::get_if<esito::Elenco>(&*esito);
    ASSERT_TRUE(elenco);
    const auto riga = [&](const std::string& nome, const DispositivoSchermo& d) {
        return citazione(nome) + " (" + d.tipoCollegamento().nomeDaMostrare() + ")";
    };
    EXPECT_EQ(elenco->testo, L10n::format("connettore.azione.schermi.elenco",
                                          {riga("Studio (A)", schermi[0]) + ", " + riga("Studio (B)", schermi[1]) +
                                           ", " + riga("Cucina", schermi[2])}));
    std::vector<std::string> nomi;
    for (const auto& d : elenco->dati.at("devices")) nomi.push_back(d.at("name"));
    EXPECT_EQ(nomi, (std::vector<std::string>{"Studio (A)", "Studio (B)", "Cucina"}));
}

TEST_F(AzioniAssistentiSceltaTest, ANameChoosesByExactHitThenByTheFuzzySearch) {
    struct Caso {
        json nome;
        std::string servizio; // empty: refused, naming the screens
    };
    const std::vector<Caso> casi{
        {"Studio (B)", "Studio (B)"},
        {"«studio (b)»", "Studio (B)"},
        {"Cucina\u00A0", "cucina-1"},
        {"CUCINA-1", "cucina-1"},
        // No exact hit: the fuzzy search tolerates the article.
        {"la cucina", "cucina-1"},
        // Both share it: neither an exact hit nor the fuzzy search's choice.
        {"studio", ""},
        {"Salotto", ""},
    };
    for (const auto& caso : casi) {
        const auto p = prepara(AzioneAI::estendi, {{"name", caso.nome}});
        if (caso.servizio.empty()) {
            EXPECT_EQ(esitoDi(p), EsitoAzione(esito::NonOra{Frase(
                                      "connettore.azione.schermo.sconosciuto",
                                      {citazione("Studio (A)") + ", " + citazione("Studio (B)") + ", " +
                                       citazione("Cucina")})}))
                << caso.nome;
        } else {
            EXPECT_EQ(bersaglioDi(p), caso.servizio) << caso.nome;
        }
    }
    EXPECT_TRUE(estesi.empty());
}

TEST_F(AzioniAssistentiSceltaTest, WithAnonymityTheAliasShownChoosesTheSameScreen) {
    anonimo = true;
    const auto elenco = std::get<esito::Elenco>(*esitoDi(prepara(AzioneAI::estendi)));
    const std::string alias = elenco.dati["devices"][1]["name"];
    EXPECT_NE(alias, "Studio (B)");
    EXPECT_EQ(bersaglioDi(prepara(AzioneAI::estendi, {{"name", alias}})), "Studio (B)");
    EXPECT_EQ(bersaglioDi(prepara(AzioneAI::estendi, {{"name", "Studio (B)"}})), "Studio (B)");
}

TEST_F(AzioniAssistentiSceltaTest, WithoutAUsableNameNothingStartsEvenForOneScreen) {
    schermi.resize(1);
    for (const json& argomenti : {json::object(), json{{"name", "  \n\t"}}, json{{"name", 7}}}) {
        const auto esito = esitoDi(prepara(AzioneAI::estendi, argomenti));
        ASSERT_TRUE(esito) << argomenti;
        EXPECT_TRUE(std::holds_alternative<esito::Elenco>(*esito)) << argomenti;
    }
    EXPECT_TRUE(estesi.empty());
}

TEST_F(AzioniAssistentiSceltaTest, NoScreenFoundGivesTheEnginesReasonWithOrWithoutAName) {
    schermi.clear();
    const std::vector<std::pair<StatoSchermo, std::string>> casi{
        {StatoSchermo::spento(), "connettore.azione.schermo.spento"},
        {StatoSchermo::senzaRete(), "connettore.azione.schermo.senza.rete"},
        {StatoSchermo::inCorso("Studio"), "connettore.azione.schermo.nessuno"},
    };
    for (const auto& [s, chiave] : casi) {
        stato = s;
        for (const json& argomenti : {json::object(), json{{"name", "Studio"}}})
            EXPECT_EQ(esitoDi(prepara(AzioneAI::estendi, argomenti)), EsitoAzione(esito::NonOra{Frase(chiave)}))
                << chiave << argomenti;
    }
}

TEST_F(AzioniAssistentiSceltaTest, TheCommandCheckAnswersFirst) {
    fattibile = EsitoComando::giaCosi();
    EXPECT_EQ(esitoDi(prepara(AzioneAI::estendi, {{"name", "Cucina"}})),
              EsitoAzione(esito::GiaCosi{L10n::text("connettore.azione.gia.extend_screen.cerca")}));
    virtualePresente = true;
    EXPECT_EQ(esitoDi(prepara(AzioneAI::estendi, {{"name", "Cucina"}})),
              EsitoAzione(esito::GiaCosi{L10n::text("connettore.azione.gia.extend_screen")}));
    fattibile = EsitoComando::nonOra(Frase("connettore.azione.schermo.spento"));
    EXPECT_EQ(esitoDi(prepara(AzioneAI::estendi)),
              EsitoAzione(esito::NonOra{Frase("connettore.azione.schermo.spento")}));
    EXPECT_TRUE(estesi.empty());
}

TEST_F(AzioniAssistentiSceltaTest, AYesExtendsOntoTheScreenAskedFor) {
    anonimo = true;
    const auto r = chiama(AzioneAI::estendi, {{"name", "Cucina"}});
    EXPECT_EQ(estesi, std::vector<std::string>{"cucina-1"});
    ASSERT_EQ(domande.size(), 1u);
    const std::string cliente = citazione(Assistenti::nomeClienteTesto("claude-ai"));
    EXPECT_EQ(domande[0], L10n::format("connettore.azione.estendi.titolo", {cliente, "Cucina"}) + "|" +
                              L10n::text("connettore.azione.estendi.testo"));
    EXPECT_EQ(r.dati["result"], "done");
    EXPECT_EQ(r.dati["device"], anonimato.nomeMac("Cucina"));
    EXPECT_NE(r.dati["device"], "Cucina");
}

TEST_F(AzioniAssistentiSceltaTest, AnotherScreenFittingTheNameAfterTheYesStartsNothing) {
    // While the user reads, the kitchen's screen comes back under another service.
    primaDelSi = [this] { schermi[2] = schermo("Cucina", "cucina-2"); };
    const auto r = chiama(AzioneAI::estendi, {{"name", "la cucina"}});
    EXPECT_EQ(r.frase, Frase("connettore.azione.cambiato").testo());
    EXPECT_TRUE(estesi.empty());
}

TEST_F(AzioniAssistentiSceltaTest, StartMirrorChecksInOrder) {
    const DispositivoUSB bo{"id-bo", "iPhone di Bo"}, ada{"id-ada", "iPad di Ada"};
    struct Caso {
        std::string nome;
        bool pausa = false, fotocamera = true;
        std::vector<DispositivoUSB> collegati;
        std::set<std::string> inCorso;
        std::optional<std::string> cavo;
        json argomenti = json::object();
        // The plan's device, else the answer.
        std::string bersaglio;
        std::optional<EsitoAzione> esito;
    };
    const std::vector<Caso> casi{
        {.nome = "paused before all", .pausa = true, .fotocamera = false,
         .esito = esito::NonOra{Frase("connettore.azione.mirror.monitor")}},
        {.nome = "none", .fotocamera = false, .esito = esito::NonOra{Frase("connettore.azione.mirror.nessuno")}},
        {.nome = "camera missing", .fotocamera = false, .collegati = {bo},
         .esito = esito::NonOra{Frase("connettore.azione.mirror.permesso")}},
        {.nome = "by name", .collegati = {bo, ada}, .argomenti = {{"name", " «ipad di ada» "}},
         .bersaglio = "id-ada"},
        {.nome = "unknown name", .collegati = {bo, ada}, .argomenti = {{"name", "iPad"}},
         .esito = esito::NonOra{Frase("connettore.azione.mirror.sconosciuto",
                                      {citazione("iPhone di Bo") + ", " + citazione("iPad di Ada")})}},
        {.nome = "one, no name", .collegati = {ada}, .argomenti = {{"name", "  "}}, .bersaglio = "id-ada"},
        {.nome = "already", .collegati = {bo, ada}, .inCorso = {"id-bo"}, .argomenti = {{"name", "iPhone di Bo"}},
         .esito = esito::GiaCosi{L10n::format("connettore.azione.gia.start_mirror", {"iPhone di Bo"})}},
        {.nome = "cable screen, one device", .collegati = {ada}, .cavo = "iPad di Ada",
         .esito = esito::NonOra{Frase("connettore.azione.mirror.chiude.schermo", {"iPad di Ada"})}},
        {.nome = "cable screen, two devices", .collegati = {bo, ada}, .cavo = "iPad di Ada",
         .argomenti = {{"name", "iPhone di Bo"}}, .bersaglio = "id-bo"},
    };
    for (const auto& caso : casi) {
        inPausa = caso.pausa;
        senzaFotocamera = !caso.fotocamera;
        usb = caso.collegati;
        attivi = caso.inCorso;
        viaCavo = caso.cavo;
        const auto p = prepara(AzioneAI::duplica, caso.argomenti);
        if (caso.esito) {
            EXPECT_EQ(esitoDi(p), caso.esito) << caso.nome;
        } else {
            EXPECT_EQ(bersaglioDi(p), caso.bersaglio) << caso.nome;
        }
    }
    EXPECT_TRUE(avviati.empty());
}

TEST_F(AzioniAssistentiSceltaTest, TwoDevicesWithoutANameAreListedAndMarkedById) {
    usb = {{"a", "iPhone"}, {"b", "iPhone"}};
    attivi = {"b"};
    const auto esito = esitoDi(prepara(AzioneAI::duplica));
    ASSERT_TRUE(esito);
    EXPECT_EQ(*esito, EsitoAzione(esito::Elenco{
                          L10n::format("connettore.azione.mirror.elenco",
                                       {citazione("iPhone") + ", " + citazione("iPhone")}),
                          {{"devices",
                            {{{"name", "iPhone"}, {"kind", "iphone"}, {"mirroring", false}},
                             {{"name", "iPhone"}, {"kind", "iphone"}, {"mirroring", true}}}}}}));
}

TEST_F(AzioniAssistentiSceltaTest, OfTwoDevicesFittingTheNameTheFirstIsTaken) {
    anonimo = true;
    // Shown first as the assistant sees them: "Mac 2" is the first's name
    // and the second's alias.
    usb = {{"a", "Mac 2"}, {"b", "iPhone di Bo"}};
    const auto elenco = std::get<esito::Elenco>(*esitoDi(prepara(AzioneAI::duplica)));
    ASSERT_EQ(elenco.dati["devices"][1]["name"], "Mac 2");
    EXPECT_EQ(bersaglioDi(prepara(AzioneAI::duplica, {{"name", "Mac 2"}})), "a");
    EXPECT_EQ(bersaglioDi(prepara(AzioneAI::duplica, {{"name", elenco.dati["devices"][0]["name"]}})), "a");
}

TEST_F(AzioniAssistentiSceltaTest, AYesStartsMirroringTheDeviceChosen) {
    usb = {{"id-ada", "iPad di Ada"}};
    const auto r = chiama(AzioneAI::duplica, json::object());
    EXPECT_EQ(avviati, std::vector<std::string>{"id-ada/iPad di Ada"});
    EXPECT_EQ(r.dati, (json{{"action", "start_mirror"}, {"result", "done"}, {"device", "iPad di Ada"}}));
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.fatto.start_mirror", {"iPad di Ada"}));
    ASSERT_EQ(domande.size(), 1u);
    const std::string cliente = citazione(Assistenti::nomeClienteTesto("claude-ai"));
    EXPECT_EQ(domande[0], L10n::format("connettore.azione.chiede", {cliente,
                                                                     AzioneAI(AzioneAI::duplica).titolo()}) +
                              "|" + L10n::format("connettore.azione.spiega.start_mirror", {"iPad di Ada"}));
}

TEST_F(AzioniAssistentiSceltaTest, ADeviceSwappedBeforeTheYesIsNotStarted) {
    usb = {{"id-ada", "iPad di Ada"}};
    primaDelSi = [this] { usb = {{"id-altro", "iPad di Ada"}}; };
    const auto r = chiama(AzioneAI::duplica, {{"name", "iPad di Ada"}});
    EXPECT_EQ(r.frase, Frase("connettore.azione.cambiato").testo());
    EXPECT_TRUE(avviati.empty());
}

} // namespace
