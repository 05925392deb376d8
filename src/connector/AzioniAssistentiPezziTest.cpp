#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/MotoreSchermo.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace orvanto;
using A = AzioniAssistenti;
namespace esito = esito_azione;

namespace {

TEST(AzioniAssistentiPezzi, NamesLoseTheirQuotesAndSpacesAndTheirCapitals) {
    const std::vector<std::pair<std::string, std::string>> casi{
        {"Studio", "studio"},
        {"«Studio»", "studio"},
        {"“Studio di Anna”", "studio di anna"},
        {"„Studio“", "studio"},
        {"‘Studio’", "studio"},
        {"「スタジオ」", "スタジオ"},
        {"Studio\u00A0", "studio"},
        {"\u202FStudio\u202F", "studio"},
        {" \t\n\"'Studio'\" ", "studio"},
        // Only the ends: inner quotes and spaces stay.
        {"L'«Aula» 2", "l'«aula» 2"},
        {"ÉCRAN Ünïcode", "écran ünïcode"},
        {"«»“”「」\u00A0\u202F '\"", ""},
        {"", ""},
    };
    for (const auto& [nome, atteso] : casi) EXPECT_EQ(pulisciNome(nome), atteso) << nome;
}

struct AzioniAssistentiNomi : testing::Test {
    bool anonimi = false;
    Anonimato anonimato{{.attivo = [this] { return anonimi; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
};

TEST_F(AzioniAssistentiNomi, ANameMatchesByItsCleanFormOrItsAlias) {
    struct Caso {
        bool anonimi;
        const char* domanda;
        const char* nome;
        bool atteso;
    };
    // The alias of "Studio di Anna" is "Mac 1": the first name the table meets.
    const std::vector<Caso> casi{
        {false, "Studio di Anna", "Studio di Anna", true},
        {false, "«studio di anna»", "Studio di Anna", true},
        {false, "“STUDIO DI ANNA”\u00A0", "Studio di Anna", true},
        {false, "Studio", "Studio di Anna", false},
        {false, "\"\"", "Studio di Anna", false},
        {false, "", "", false},
        {false, "«»", "«»", false},
        {true, "Mac 1", "Studio di Anna", true},
        {true, "«mac 1»", "Studio di Anna", true},
        {true, "Studio di Anna", "Studio di Anna", true},
        {true, "Mac 2", "Studio di Anna", false},
        // With the names shown, the alias names nothing.
        {false, "Mac 1", "Studio di Anna", false},
    };
    for (const auto& caso : casi) {
        anonimi = caso.anonimi;
        EXPECT_EQ(A::nomeCorrisponde(caso.domanda, caso.nome, anonimato), caso.atteso)
            << caso.domanda << " / " << caso.nome << (caso.anonimi ? " (anonymous)" : "");
    }
}

TEST(AzioniAssistentiPezzi, UnknownMacsAndMirrorDevicesAreListedQuoted) {
    EXPECT_EQ(A::macSconosciuto({}), Frase("connettore.azione.nessun.mac"));
    EXPECT_EQ(A::macSconosciuto({"Studio"}), Frase("connettore.azione.mac.sconosciuto", {citazione("Studio")}));
    EXPECT_EQ(A::macSconosciuto({"Studio", "Salotto, piano 2"}),
              Frase("connettore.azione.mac.sconosciuto", {citazione("Studio") + ", " + citazione("Salotto, piano 2")}));
    EXPECT_EQ(A::nomiSpecchio({}), "");
    EXPECT_EQ(A::nomiSpecchio({{"1", "iPhone di Anna"}, {"2", "iPad"}}),
              citazione("iPhone di Anna") + ", " + citazione("iPad"));
}

TEST(AzioniAssistentiPezzi, TheScreenRefusalFollowsTheScreenEngine) {
    EXPECT_EQ(A::statoSchermo(StatoSchermo::spento()), Frase("connettore.azione.schermo.spento"));
    EXPECT_EQ(A::statoSchermo(StatoSchermo::senzaRete()), Frase("connettore.azione.schermo.senza.rete"));
    EXPECT_EQ(A::statoSchermo(StatoSchermo::inAscolto()), Frase("connettore.azione.schermo.nessuno"));
    EXPECT_EQ(A::statoSchermo(StatoSchermo::inUso("Studio", true)), Frase("connettore.azione.schermo.nessuno"));
}

TEST(AzioniAssistentiPezzi, AnOutsideCommandsOutcomeBecomesTheActions) {
    TemporaryFolder temp;
    auto preferenze = Defaults::suite("esiti", temp.path() / "impostazioni");
    bool virtuale = false;
    A azioni({.preferenze = *preferenze,
              .lockdown = [] { return false; },
              .registra = [](const Frase&, bool) {},
              .connettoreAcceso = [] { return true; },
              .schermoVirtualePresente = [&] { return virtuale; }});
    const Frase occupato("connettore.azione.schermo.nessuno");
    struct Caso {
        EsitoComando comando;
        AzioneAI azione;
        bool virtuale;
        EsitoAzione atteso;
    };
    const std::vector<Caso> casi{
        {EsitoComando::fatto(), AzioneAI::estendi, false,
         esito::Fatto{L10n::text("connettore.azione.fatto.extend_screen"), nlohmann::json::object()}},
        // The device list shown is done as far as the assistant is concerned.
        {EsitoComando::elenco(), AzioneAI::estendi, false,
         esito::Fatto{L10n::text("connettore.azione.fatto.extend_screen"), nlohmann::json::object()}},
        {EsitoComando::fatto(), AzioneAI::ferma, false,
         esito::Fatto{L10n::text("connettore.azione.fatto.stop_screen"), nlohmann::json::object()}},
        {EsitoComando::giaCosi(), AzioneAI::estendi, false,
         esito::GiaCosi{L10n::text("connettore.azione.gia.extend_screen.cerca")}},
        {EsitoComando::giaCosi(), AzioneAI::estendi, true, esito::GiaCosi{L10n::text("connettore.azione.gia.extend_screen")}},
        {EsitoComando::giaCosi(), AzioneAI::ferma, false, esito::GiaCosi{L10n::text("connettore.azione.gia.stop_screen")}},
        {EsitoComando::annullato(), AzioneAI::ferma, false, esito::NonOra{Frase("connettore.azione.annullato")}},
        {EsitoComando::nonOra(occupato), AzioneAI::estendi, false, esito::NonOra{occupato}},
    };
    for (const auto& caso : casi) {
        virtuale = caso.virtuale;
        EXPECT_EQ(azioni.esitoDaComando(caso.comando, caso.azione), caso.atteso)
            << caso.azione.rawValue() << " " << static_cast<int>(caso.comando.caso());
    }
}

} // namespace
