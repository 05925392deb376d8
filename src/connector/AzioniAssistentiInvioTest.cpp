// send_files over a scripted transfer engine, in a home, data, settings,
// state and runtime folder of the test's own.

#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/TestoByte.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace fs = std::filesystem;
namespace esito = orvanto::esito_azione;

namespace {

MacTrovato mac(std::string nome, std::string servizio) {
    MacTrovato m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    return m;
}

class AzioniAssistentiInvioTest : public testing::Test {
protected:
    AzioniAssistentiInvioTest() {
        for (const auto& [variabile, valore] :
             {std::pair{"HOME", casa}, {"XDG_DATA_HOME", radice / "dati"}, {"XDG_CONFIG_HOME", radice / "config"},
              {"XDG_STATE_HOME", radice / "stato"}, {"XDG_RUNTIME_DIR", radice / "run"}}) {
            const char* prima = std::getenv(variabile);
            ambienti.emplace_back(variabile, prima ? std::optional<std::string>(prima) : std::nullopt);
            ::setenv(variabile, valore.c_str(), 1);
        }
        ::unsetenv("XDG_DESKTOP_DIR");
        scrivi("casa/Documents/r.pdf", 1500);
        fs::create_directories(casa / "Desktop");
        fs::create_directories(casa / "Arrivi");
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.casa = casa;
        motore = TestMotoreTrasferimento::crea(std::move(ambiente));
        motore->accesoFinto = motore->intentoAccesoFinto = true;
        motore->cartellaArrivoFinta = casa / "Arrivi";
        motore->dispositiviFinti = {{mac("Studio", "s-studio"), mac("Cucina", "s-cucina")}, "s-studio", true};
        azioni.chiedi = [this](const std::string& titolo, const std::string& testo, const A::Pulsanti&,
                               std::function<void(A::Risposta)> fine) {
            domande.push_back(titolo + "|" + testo);
            if (primaDelSi) primaDelSi();
            fine(A::Risposta::ora);
        };
    }
    ~AzioniAssistentiInvioTest() override {
        for (const auto& [variabile, valore] : ambienti) {
            if (valore) ::setenv(variabile.c_str(), valore->c_str(), 1);
            else ::unsetenv(variabile.c_str());
        }
    }

    void scrivi(const fs::path& relativo, std::size_t byte) const {
        fs::create_directories((radice / relativo).parent_path());
        std::ofstream(radice / relativo) << std::string(byte, 'x');
    }
    std::optional<Frase> problemaDi(const json& percorsi) const { return A::percorsiDaMandare(percorsi).problema; }
    A::Preparazione prepara(json argomenti) { return azioni.prepara(AzioneAI::manda, argomenti, "Claude", anonimato); }
    // The refusal, or the plan's target as "(plan) target".
    std::string esitoDi(json argomenti) {
        const auto p = prepara(std::move(argomenti));
        if (const auto* piano = std::get_if<A::Piano>(&p)) return "(plan) " + piano->bersaglio;
        const auto* nonOra = std::get_if<esito::NonOra>(&std::get<EsitoAzione>(p));
        return nonOra ? nonOra->motivo.testo() : "(another answer)";
    }
    RispostaAttrezzo chiama(json argomenti) {
        std::vector<RispostaAttrezzo> risposte;
        azioni.esegui(AzioneAI::manda, argomenti, "claude-ai", anonimato,
                      [&](RispostaAttrezzo r) { risposte.push_back(r); });
        EXPECT_EQ(risposte.size(), 1u);
        return risposte.empty() ? RispostaAttrezzo{} : risposte[0];
    }
    std::vector<std::string> accodati() const {
        std::vector<std::string> voci;
        for (const auto& c : motore->chiamate)
            if (c.starts_with("accoda") || c.starts_with("scegli")) voci.push_back(c);
        return voci;
    }

    TemporaryFolder temp;
    // Resolved: the temporary folder may lie behind a link.
    fs::path radice = fs::canonical(temp.path());
    fs::path casa = radice / "casa";
    std::vector<std::pair<std::string, std::optional<std::string>>> ambienti;
    std::shared_ptr<TestMotoreTrasferimento> motore;
    bool inPausa = false, anonimo = false;
    std::vector<std::string> domande;
    std::function<void()> primaDelSi;

    std::shared_ptr<Defaults> preferenze = Defaults::suite("invio", radice / "impostazioni");
    Anonimato anonimato{{.attivo = [this] { return anonimo; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    A azioni{{.preferenze = *preferenze,
              .lockdown = [] { return false; },
              .registra = [](const Frase&, bool) {},
              .connettoreAcceso = [] { return true; },
              .trasferimentoInPausa = [this] { return inPausa; },
              .trasferimento = [this]() -> MotoreTrasferimento& { return *motore; }}};
};

TEST_F(AzioniAssistentiInvioTest, ThePathsAreCheckedWhole) {
    scrivi("casa/.ssh/id_ed25519", 10);
    scrivi("dati/Orvanto/identita.pem", 10);
    scrivi("run/orvanto/connettore.sock", 10);
    scrivi("config/orvanto/impostazioni.json", 10);
    fs::create_directory_symlink("/", casa / "x");
    const auto frase = [](const char* chiave, std::string parte) { return Frase(chiave, {std::move(parte)}); };
    const std::string c = casa.string();
    struct Caso {
        json percorsi;
        std::optional<Frase> problema;
    };
    const std::vector<Caso> casi{
        {json(), Frase("connettore.azione.manda.nessuno")},
        {json("~/Documents/r.pdf"), Frase("connettore.azione.manda.nessuno")},
        {json::array(), Frase("connettore.azione.manda.nessuno")},
        {json(std::vector<std::string>(100, "~/Documents/r.pdf")), std::nullopt},
        {json(std::vector<std::string>(101, "~/Documents/r.pdf")), Frase("connettore.azione.manda.troppi")},
        {json(std::vector<int>(101, 1)), Frase("connettore.azione.manda.troppi")},
        {{" ~/Documents/r.pdf\n"}, std::nullopt},
        {{"Documents/r.pdf"}, frase("connettore.azione.manda.relativi", "Documents/r.pdf")},
        {{42}, frase("connettore.azione.manda.relativi", "42")},
        {{"a", "b", "c", "d", "e", "f", "g"}, frase("connettore.azione.manda.relativi", "a, b, c, d, e, \u2026")},
        {{"/"}, frase("connettore.azione.manda.troppo.ampia", "/")},
        {{"/usr"}, frase("connettore.azione.manda.troppo.ampia", "/usr")},
        {{"~"}, frase("connettore.azione.manda.troppo.ampia", c)},
        {{"~/x"}, frase("connettore.azione.manda.troppo.ampia", c + "/x")},
        {{"~/.ssh/id_ed25519"}, frase("connettore.azione.manda.vietato", c + "/.ssh/id_ed25519")},
        {{(radice / "dati/Orvanto/identita.pem").string()},
         frase("connettore.azione.manda.vietato", (radice / "dati/Orvanto/identita.pem").string())},
        {{(radice / "run/orvanto/connettore.sock").string()},
         frase("connettore.azione.manda.vietato", (radice / "run/orvanto/connettore.sock").string())},
        {{(radice / "config/orvanto/impostazioni.json").string()},
         frase("connettore.azione.manda.vietato", (radice / "config/orvanto/impostazioni.json").string())},
        {{"~/manca.txt"}, frase("connettore.azione.manda.mancano", c + "/manca.txt")},
        // A relative path comes first, whatever the others hold.
        {{"/", "~/.ssh/id_ed25519", "r.pdf"}, frase("connettore.azione.manda.relativi", "r.pdf")},
    };
    for (const auto& caso : casi) EXPECT_EQ(problemaDi(caso.percorsi), caso.problema) << caso.percorsi;
}

TEST_F(AzioniAssistentiInvioTest, AFileGivenTwiceOrThroughALinkIsSentOnce) {
    fs::create_symlink(casa / "Documents/r.pdf", casa / "collegamento.pdf");
    const auto percorsi =
        A::percorsiDaMandare({"~/Documents/r.pdf", "~/Documents/../Documents//r.pdf", "~/collegamento.pdf"});
    EXPECT_FALSE(percorsi.problema);
    EXPECT_EQ(percorsi.buoni, std::vector<fs::path>{casa / "Documents/r.pdf"});
}

TEST_F(AzioniAssistentiInvioTest, TheCountReadsInFourForms) {
    const std::vector<std::pair<std::pair<int, int>, std::string>> casi{
        {{1, 0}, L10n::text("connettore.azione.conta.file.uno")},
        {{3, 0}, L10n::format("connettore.azione.conta.file", {"3"})},
        {{0, 1}, L10n::text("connettore.azione.conta.cartella.uno")},
        {{0, 2}, L10n::format("connettore.azione.conta.cartelle", {"2"})},
        {{2, 1},
         L10n::format("connettore.azione.conta.e", {L10n::format("connettore.azione.conta.file", {"2"}),
                                                    L10n::text("connettore.azione.conta.cartella.uno")})},
    };
    for (const auto& [numeri, testo] : casi)
        EXPECT_EQ(A::contaElementi(numeri.first, numeri.second), testo) << numeri.first << "/" << numeri.second;
}

TEST_F(AzioniAssistentiInvioTest, TheConfirmationSaysWhatGoesWhereAsGolden) {
    scrivi("casa/Documents/video.mp4", 1'500'000);
    scrivi("casa/Progetto/a.txt", 2000);
    scrivi("casa/Progetto/.env", 30);
    scrivi("casa/Progetto/.git/config", 70);
    const auto p = prepara({{"paths", {"~/Documents/video.mp4", "~/Progetto"}}, {"to", "cucina"}});
    const auto& piano = std::get<A::Piano>(p);
    const bool italiano = L10n::text("connettore.azione.manda.si") == "Invia";
    const std::string cliente = citazione("Claude");
    struct Atteso {
        std::string titolo, testo, si;
    };
    const Atteso it{cliente + " chiede di inviare 1 file e 1 cartella a Cucina",
                    "In tutto 1,5 MB:\n\n"
                    "\u2022 ~/Documents/video.mp4  (1,5 MB)\n"
                    "\u2022 ~/Progetto  (2 kB)\n"
                    "Le cartelle contengono 2 elementi nascosti, che saranno inviati anche loro.",
                    "Invia"};
    const Atteso en{cliente + " asks to send 1 file and 1 folder to Cucina",
                    "1.5 MB in all:\n\n"
                    "\u2022 ~/Documents/video.mp4  (1.5 MB)\n"
                    "\u2022 ~/Progetto  (2 kB)\n"
                    "The folders hold 2 hidden items, which will be sent too.",
                    "Send"};
    const Atteso& atteso = italiano ? it : en;
    EXPECT_EQ(piano.titolo, atteso.titolo);
    EXPECT_EQ(piano.testo, atteso.testo);
    EXPECT_EQ(piano.pulsanteSi, atteso.si);
}

TEST_F(AzioniAssistentiInvioTest, EightItemsAreListedAndTheRestCounted) {
    for (const std::size_t quanti : {8u, 9u}) {
        std::vector<std::string> percorsi;
        for (std::size_t i = 0; i < quanti; ++i) {
            scrivi("casa/molti/" + std::to_string(i) + ".txt", 1);
            percorsi.push_back("~/molti/" + std::to_string(i) + ".txt");
        }
        const auto piano = std::get<A::Piano>(prepara({{"paths", percorsi}}));
        const auto elenco = piano.testo.substr(piano.testo.find("\n\n") + 2);
        EXPECT_EQ(std::count(elenco.begin(), elenco.end(), '\n'), quanti == 8 ? 7 : 8) << piano.testo;
        EXPECT_EQ(piano.testo.ends_with("\n" + L10n::format("connettore.azione.manda.altri", {"1"})), quanti == 9)
            << piano.testo;
        EXPECT_EQ(std::count(elenco.begin(), elenco.end(), '~'), 8);
    }
}

TEST_F(AzioniAssistentiInvioTest, TheArrivalFolderAndTheDesktopAreNotSentAlsoThroughALink) {
    fs::create_directory_symlink(casa / "Desktop", casa / "scorciatoia");
    for (const char* percorso : {"~/Arrivi", "~/Desktop", "~/scorciatoia"})
        EXPECT_EQ(esitoDi({{"paths", {percorso}}}), Frase("connettore.azione.ft.cartella.vietata").testo()) << percorso;
    scrivi("casa/Arrivi/dentro.txt", 1);
    EXPECT_EQ(esitoDi({{"paths", {"~/Arrivi/dentro.txt"}}}),
              "(plan) s-studio\n" + (casa / "Arrivi/dentro.txt").string());
}

TEST_F(AzioniAssistentiInvioTest, TheDestinationIsNamedOrThePartnerOrTheOnlyPeer) {
    const std::string r = "\n" + (casa / "Documents/r.pdf").string();
    const auto dispositivi = [](std::vector<MacTrovato> elenco, std::optional<std::string> scelto, bool possibile) {
        return MotoreTrasferimento::Dispositivi{std::move(elenco), std::move(scelto), possibile};
    };
    const auto sconosciuto = [](std::vector<std::string> nomi) { return A::macSconosciuto(nomi).testo(); };
    struct Caso {
        std::string nome;
        MotoreTrasferimento::Dispositivi dispositivi;
        json a;
        std::string esito;
    };
    const MacTrovato studio = mac("Studio", "s-studio"), cucina = mac("Cucina", "s-cucina");
    const std::vector<Caso> casi{
        {"by name", dispositivi({studio, cucina}, "s-studio", true), " «cucina» ", "(plan) s-cucina" + r},
        {"unknown name", dispositivi({studio, cucina}, "s-studio", true), "Salotto",
         sconosciuto({"Studio", "Cucina"})},
        {"a name, no peers", dispositivi({}, std::nullopt, true), "Studio", sconosciuto({})},
        {"one peer", dispositivi({cucina}, std::nullopt, true), nullptr, "(plan) s-cucina" + r},
        {"the partner among two", dispositivi({cucina, studio}, "s-studio", true), "  ", "(plan) s-studio" + r},
        {"two, no partner", dispositivi({studio, cucina}, std::nullopt, true), nullptr,
         sconosciuto({"Studio", "Cucina"})},
        {"busy with the partner", dispositivi({studio, cucina}, "s-studio", false), "Cucina",
         Frase("connettore.azione.ft.occupato", {"Studio"}).testo()},
        {"busy, partner gone", dispositivi({cucina}, "s-altro", false), nullptr,
         Frase("connettore.azione.ft.occupato", {"?"}).testo()},
        {"busy, the partner asked for", dispositivi({studio, cucina}, "s-studio", false), "Studio",
         "(plan) s-studio" + r},
    };
    for (const auto& caso : casi) {
        motore->dispositiviFinti = caso.dispositivi;
        json argomenti = {{"paths", {"~/Documents/r.pdf"}}};
        if (!caso.a.is_null()) argomenti["to"] = caso.a;
        EXPECT_EQ(esitoDi(argomenti), caso.esito) << caso.nome;
    }
}

TEST_F(AzioniAssistentiInvioTest, WithAnonymityTheAliasNamesTheDestination) {
    anonimo = true;
    const std::string alias = anonimato.nomeMac("Cucina");
    EXPECT_EQ(esitoDi({{"paths", {"~/Documents/r.pdf"}}, {"to", alias}}),
              "(plan) s-cucina\n" + (casa / "Documents/r.pdf").string());
}

TEST_F(AzioniAssistentiInvioTest, SwitchedOffPausedOrWithoutCableNothingIsLookedAt) {
    const json argomenti = {{"paths", {"/"}}};
    inPausa = true;
    EXPECT_EQ(esitoDi(argomenti), Frase("connettore.azione.ft.pausa").testo());
    inPausa = false;
    motore->accesoFinto = false;
    EXPECT_EQ(esitoDi(argomenti), Frase("connettore.azione.ft.senza.cavo").testo());
    motore->intentoAccesoFinto = false;
    EXPECT_EQ(esitoDi(argomenti), Frase("connettore.azione.ft.spento").testo());
}

TEST_F(AzioniAssistentiInvioTest, AYesQueuesTheResolvedPathsForThePartnerWithoutChoosingAgain) {
    anonimo = true;
    fs::create_symlink(casa / "Documents/r.pdf", casa / "collegamento.pdf");
    const auto r = chiama({{"paths", {"~/collegamento.pdf"}}});
    EXPECT_EQ(accodati(), std::vector<std::string>{"accoda " + (casa / "Documents/r.pdf").string() + " risolto"});
    EXPECT_EQ(r.dati, (json{{"action", "send_files"},
                            {"result", "done"},
                            {"queued", 1},
                            {"to", anonimato.nomeMac("Studio")},
                            {"total_bytes", 1500}}));
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_NE(domande[0].find("~/Documents/r.pdf"), std::string::npos) << domande[0];
}

TEST_F(AzioniAssistentiInvioTest, ADestinationTheEngineDoesNotTakeGetsNothing) {
    // The double records the choice and keeps its partner, as the engine
    // does when the choice may no longer change.
    const auto r = chiama({{"paths", {"~/Documents/r.pdf"}}, {"to", "Cucina"}});
    EXPECT_EQ(accodati(), std::vector<std::string>{"scegli s-cucina"});
    EXPECT_EQ(r.dati["result"], "not_now");
    EXPECT_EQ(r.frase, Frase("connettore.azione.ft.non.scelto", {"Cucina"}).testo());
}

TEST_F(AzioniAssistentiInvioTest, APeerSwappedBeforeTheYesGetsNothing) {
    motore->dispositiviFinti = {{mac("Cucina", "s-cucina")}, std::nullopt, true};
    primaDelSi = [this] { motore->dispositiviFinti.elenco = {mac("Salotto", "s-salotto")}; };
    const auto r = chiama({{"paths", {"~/Documents/r.pdf"}}});
    EXPECT_EQ(r.frase, Frase("connettore.azione.cambiato").testo());
    EXPECT_TRUE(accodati().empty());
}

} // namespace
