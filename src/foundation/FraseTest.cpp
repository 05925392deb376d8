#include "foundation/Frase.hpp"

#include "foundation/L10n.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace orvanto;

namespace {

// The tables of a language made for the test.
L10n::Tables tabelle() {
    TemporaryFolder cartella;
    cartella.write("it.json", R"({
        "prova.segni": "100%% sicuro: %@",
        "prova.invertita": "%2$@ prima di %1$@",
        "prova.comando": "il comando %@",
        "prova.riga": "Fatto: %@ su %@",
        "prova.uno": "solo %@"
    })");
    return L10n::Tables::load(cartella.path(), "it");
}

TEST(Frase, RendersFromTheTablesAsItsPartsSay) {
    const auto t = tabelle();
    const Frase comando("prova.comando", {"estendi"});
    struct Case {
        const char* what;
        Frase frase;
        std::string text;
    };
    const std::vector<Case> cases{
        {"no parts: the text as written", Frase("prova.segni"), "100%% sicuro: %@"},
        {"one part fills it", Frase("prova.segni", {"sì"}), "100% sicuro: sì"},
        {"a key the tables lack is the text", Frase("manca.del.tutto"), "manca.del.tutto"},
        {"and the format, with parts", Frase("manca.del.tutto", {"x"}), "manca.del.tutto"},
        {"a literal shows percent signs as they are", Frase::letterale("50%d %@ %%"), "50%d %@ %%"},
        {"positions reorder parts", Frase("prova.invertita", {"a", "b"}), "b prima di a"},
        {"parts beyond the placeholders are dropped", Frase("prova.uno", {"a", "b", "c"}), "solo a"},
        {"a missing part leaves its place empty", Frase("prova.riga", {"a"}), "Fatto: a su "},
        {"nested phrases render depth-first",
         Frase("prova.riga", {Frase("prova.uno", {comando}), Frase::letterale("Studio %@")}),
         "Fatto: solo il comando estendi su Studio %@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.frase.testo(t), c.text) << c.what;
}

TEST(Frase, EqualWhenKeyAndEveryPartAreEqualInOrder) {
    const Frase a("k", {"a", Frase("b")});
    EXPECT_EQ(a, Frase("k", {"a", Frase("b")}));
    EXPECT_NE(Frase("k", {"a"}), Frase("k", {Frase("a")}));
    EXPECT_NE(Frase("k", {"a", "b"}), Frase("k", {"b", "a"}));
    EXPECT_NE(Frase("k", {"a"}), Frase("k", {"a", "a"}));
    EXPECT_NE(Frase("k", {Frase("b", {"x"})}), Frase("k", {Frase("b", {"y"})}));
    EXPECT_NE(Frase("k"), Frase("j"));
}

TEST(Frase, QuotesANameForDisplay) {
    const std::string quoted = citazione("Studio 5%@");
    EXPECT_NE(quoted.find("Studio 5%@"), std::string::npos);
    EXPECT_NE(quoted, "Studio 5%@");
}

} // namespace
