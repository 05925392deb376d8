#include "foundation/FraseJson.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvanto;

namespace {

TEST(FraseJson, RoundTripsKeepKeyOrderKindsAndNesting) {
    const Frase nome("connettore.comando.estendi");
    const std::vector<Frase> frasi{
        Frase("connettore.registro.accesi"),
        Frase("connettore.registro.fatto.su", {nome, "Sala riunioni"}),
        Frase("connettore.registro.rifiutato", {nome, Frase("connettore.rifiuto.lockdown")}),
        // A text and a phrase of the same words stay apart.
        Frase("k", {"a", Frase("a"), "b"}),
        Frase("k", {Frase("a", {Frase("b", {Frase("c", {"100%"})})})}),
        Frase::letterale("%@ %d"),
    };
    for (const auto& frase : frasi) {
        const auto json = inJson(frase);
        EXPECT_EQ(fraseDaJson(json), frase) << json.dump();
        // Through text too, as the log stores it.
        EXPECT_EQ(fraseDaJson(nlohmann::json::parse(json.dump())), frase) << json.dump();
    }
}

TEST(FraseJson, WritesTheStoredShape) {
    EXPECT_EQ(inJson(Frase("k")).dump(), R"({"chiave":"k","parti":[]})");
    EXPECT_EQ(inJson(Frase("k", {"t", Frase("n")})),
              nlohmann::json::parse(R"({"chiave":"k","parti":[{"testo":{"_0":"t"}},
                                       {"frase":{"_0":{"chiave":"n","parti":[]}}}]})"));
}

TEST(FraseJson, ReadsOnlyThatShape) {
    struct Case {
        const char* what;
        const char* json;
        std::optional<Frase> attesa;
    };
    const std::vector<Case> cases{
        {"other keys ignored", R"({"chiave":"k","parti":[{"testo":{"_0":"t"},"x":1}],"y":2})", Frase("k", {"t"})},
        {"empty parts", R"({"chiave":"k","parti":[]})", Frase("k")},
        {"parts missing", R"({"chiave":"k"})", std::nullopt},
        {"key missing", R"({"parti":[]})", std::nullopt},
        {"key not text", R"({"chiave":1,"parti":[]})", std::nullopt},
        {"parts not a list", R"({"chiave":"k","parti":{}})", std::nullopt},
        {"a part with neither case", R"({"chiave":"k","parti":[{"x":{"_0":"t"}}]})", std::nullopt},
        {"a part with both cases",
         R"({"chiave":"k","parti":[{"testo":{"_0":"t"},"frase":{"_0":{"chiave":"n","parti":[]}}}]})", std::nullopt},
        {"a text part without _0", R"({"chiave":"k","parti":[{"testo":{}}]})", std::nullopt},
        {"a text part holding a number", R"({"chiave":"k","parti":[{"testo":{"_0":3}}]})", std::nullopt},
        {"a bad nested phrase fails the whole",
         R"({"chiave":"k","parti":[{"frase":{"_0":{"chiave":"n"}}}]})", std::nullopt},
        {"not an object", R"(["k"])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fraseDaJson(nlohmann::json::parse(c.json)), c.attesa) << c.what;
}

} // namespace
