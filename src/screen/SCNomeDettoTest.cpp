#include "screen/SCNomeDetto.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace orvanto {

void PrintTo(const SCNomeDetto::Esito& esito, std::ostream* out) {
    static const char* const tipi[] = {"trovato", "ambiguo", "conferma", "nessuno"};
    *out << tipi[static_cast<int>(esito.tipo)] << "(" << esito.servizio;
    for (const auto& nome : esito.nomi)
        *out << ", " << nome;
    *out << ")";
}

namespace {

using Esito = SCNomeDetto::Esito;
using Tipo = Esito::Tipo;

Esito trovato(std::string servizio) { return {Tipo::trovato, std::move(servizio), {}}; }
Esito ambiguo(std::vector<std::string> nomi) { return {Tipo::ambiguo, {}, std::move(nomi)}; }
const Esito conferma{Tipo::conferma, {}, {}};
const Esito nessuno{};

const SCNomeDetto::Candidati schermi{
    {"Studio di Anna", "studio-anna._orvanto._tcp"},
    {"Mac mini", "mac-mini._orvanto._tcp"},
    {"Mac Studio", "mac-studio._orvanto._tcp"},
    {"Il Mac", "il-mac._orvanto._tcp"},
    {"Go", "go._orvanto._tcp"},
    {"Ｃｕｃｉｎａ", "cucina._orvanto._tcp"},
    {"Büro", "buero._orvanto._tcp"},
    {"Straße", "strasse._orvanto._tcp"},
    {"ﬁnestra", "finestra._orvanto._tcp"},
};

TEST(SCNomeDetto, MatchesEachTextAsTheUserMeantIt) {
    struct Caso {
        const char* detto;
        SCNomeDetto::Candidati candidati;
        Esito esito;
    };
    const SCNomeDetto::Candidati gemelli{{"Ufficio", "ufficio-1._orvanto._tcp"},
                                         {"Tavolo", "tavolo._orvanto._tcp"},
                                         {"Ufficio", "ufficio-2._orvanto._tcp"}};
    const SCNomeDetto::Candidati servizioEsatto{{"Studio", "studio._orvanto._tcp"},
                                                {"Camera", "studio-nord._orvanto._tcp"}};
    const std::vector<Caso> casi{
        {"", schermi, nessuno},
        {" ,.!? — ", schermi, nessuno},
        {"Sì", schermi, conferma},
        {"OK!", schermi, conferma},
        {"Va bene.", schermi, conferma},
        {"That one", schermi, conferma},
        // Affirmative only once the filler in front is gone.
        {"the ok", schermi, conferma},
        // With nothing found, an answer is still an answer.
        {"sì", {}, conferma},
        {"Go", schermi, conferma},
        // "one" is no answer: matched as a name, and nothing is called so.
        {"the one", schermi, nessuno},
        {"sul Studio di Anna", schermi, trovato("studio-anna._orvanto._tcp")},
        {"mac", schermi, ambiguo({"Mac mini", "Mac Studio", "Il Mac"})},
        {"il mac", schermi, ambiguo({"Mac mini", "Mac Studio", "Il Mac"})},
        {"il mac", {{"Il Mac", "il-mac._orvanto._tcp"}, {"Studio", "s._orvanto._tcp"}},
         trovato("il-mac._orvanto._tcp")},
        {"anna studio", schermi, trovato("studio-anna._orvanto._tcp")},
        {"mac pro", {{"Mac Studio", "mac-studio._orvanto._tcp"}}, nessuno},
        {"estendi lo schermo su studio di anna per favore", schermi, trovato("studio-anna._orvanto._tcp")},
        {"cucina", schermi, trovato("cucina._orvanto._tcp")},
        {"ＭＡＣ ＭＩＮＩ", schermi, trovato("mac-mini._orvanto._tcp")},
        {"BURO", schermi, trovato("buero._orvanto._tcp")},
        // Folding beyond case and accents: "ß" is "ss", the ligature "ﬁ" is "fi".
        {"strasse", schermi, trovato("strasse._orvanto._tcp")},
        {"STRAẞE", schermi, trovato("strasse._orvanto._tcp")},
        {"finestra", schermi, trovato("finestra._orvanto._tcp")},
        {"sulla ﬁnestra", schermi, trovato("finestra._orvanto._tcp")},
        // The service name counts in the exact pass only.
        {"studio-nord._orvanto._tcp", servizioEsatto, trovato("studio-nord._orvanto._tcp")},
        {"nord", servizioEsatto, nessuno},
        {"Ufficio", gemelli, ambiguo({"ufficio-1._orvanto._tcp", "ufficio-2._orvanto._tcp"})},
        {"ufficio", {}, nessuno},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.detto);
        EXPECT_EQ(SCNomeDetto::cerca(caso.detto, caso.candidati), caso.esito);
    }
}

TEST(SCNomeDetto, EveryAffirmativeConfirmsAndEveryFillerWordIsDroppedInFront) {
    for (const char* si : {"si", "ok", "okay", "va bene", "vai", "certo", "quello", "questo", "yes", "yeah", "yep",
                           "sure", "go", "that one", "this one"}) {
        SCOPED_TRACE(si);
        EXPECT_EQ(SCNomeDetto::cerca(si, schermi), conferma);
    }
    for (const char* vuota : {"su", "sul", "sullo", "sulla", "sull'", "il", "lo", "la", "l'", "un", "uno", "una", "on",
                              "onto", "to", "the", "my", "mio", "mia"}) {
        SCOPED_TRACE(vuota);
        const std::string detto = std::string(vuota) + " Cucina";
        EXPECT_EQ(SCNomeDetto::pulisci(detto), "cucina");
        EXPECT_EQ(SCNomeDetto::cerca(detto, schermi), trovato("cucina._orvanto._tcp"));
    }
}

TEST(SCNomeDetto, NormalisesAndCleansWords) {
    struct Caso {
        const char* testo;
        const char* normalizzato;
        const char* pulito;
    };
    for (const Caso& caso : {
             Caso{"sul MacBook di Anna", "sul macbook di anna", "macbook di anna"},
             Caso{"su il Mac", "su il mac", "mac"},
             Caso{"la", "la", "la"},
             Caso{"sul la", "sul la", "la"},
             Caso{"  L’Écran—perché!  ", "l ecran perche", "ecran perche"},
             Caso{"Ｍａｃ２", "mac2", "mac2"},
             Caso{"Straße ﬁ x²", "strasse fi x2", "strasse fi x2"},
             Caso{"Компьютер Кати", "компьютер кати", "компьютер кати"},
             Caso{"日本の画面", "日本の画面", "日本の画面"},
             Caso{"!!!", "", ""},
         }) {
        SCOPED_TRACE(caso.testo);
        EXPECT_EQ(SCNomeDetto::normalizza(caso.testo), caso.normalizzato);
        EXPECT_EQ(SCNomeDetto::pulisci(caso.testo), caso.pulito);
    }
}

} // namespace
} // namespace orvanto
