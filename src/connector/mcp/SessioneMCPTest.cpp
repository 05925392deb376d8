#include "connector/mcp/SessioneMCP.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace orvanto;
using nlohmann::json;

namespace {

struct Chiamata {
    std::string cliente;
    std::string attrezzo;
    bool riuscita;
    bool operator==(const Chiamata&) const = default;
};

// Answers at once: "eco" gives back what it was called with, the others
// each show one shape of answer; any other name is not its tool.
class AttrezziDiProva : public Attrezzi {
public:
    std::vector<std::string> clienti;

    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const json& argomenti) override {
        if (nome == "eco") return RispostaAttrezzo{"Fatto.", {{"argomenti", argomenti}}, false};
        if (nome == "rifiuta") return RispostaAttrezzo{"No.", {{"result", "declined"}}, true};
        if (nome == "riassunto") return RispostaAttrezzo{"Nuovo.", {{"summary", "vecchio"}, {"n", 1}}, false};
        if (nome == "nan")
            return RispostaAttrezzo{"x", {{"valore", std::numeric_limits<double>::quiet_NaN()}}, false};
        if (nome == "lista") return RispostaAttrezzo{"x", json::array({1}), false};
        if (nome == "byte") return RispostaAttrezzo{"f\xFE", {{"file", "a\xFF" "b"}}, false};
        return std::nullopt;
    }

    void chiama(const std::string& nome, const json& argomenti, const std::string& cliente,
                Completamento completamento) override {
        clienti.push_back(cliente);
        Attrezzi::chiama(nome, argomenti, cliente, std::move(completamento));
    }
};

const std::string versioneApp = "9.8.7";

json errore(json id, int codice, const std::string& messaggio) {
    return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", codice}, {"message", messaggio}}}};
}

json successo(json id, json risultato) {
    return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(risultato)}};
}

json inizializzato(json id, const std::string& versione) {
    return successo(std::move(id), {{"protocolVersion", versione},
                                    {"capabilities", {{"tools", {{"listChanged", true}}}}},
                                    {"serverInfo", {{"name", "orvanto"}, {"title", "Orvanto"}, {"version", versioneApp}}},
                                    {"instructions", SessioneMCP::istruzioni(versioneApp)}});
}

json esitoAttrezzo(json id, const std::string& frase, json dati, bool isError) {
    dati["summary"] = frase;
    return successo(std::move(id), {{"content", json::array({{{"type", "text"}, {"text", frase}}})},
                                    {"structuredContent", std::move(dati)},
                                    {"isError", isError}});
}

const json supportate = {"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

json nonSupportata(const std::string& chiesta) {
    auto risposta = errore("m", -32022, "Unsupported protocol version");
    risposta["error"]["data"] = {{"supported", supportate}, {"requested", chiesta}};
    return risposta;
}

std::string chiamata(const std::string& nome, const std::string& piu = "") {
    return R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":")" + nome + "\"" + piu + "}}";
}

std::string meta(const std::string& metodo, const std::string& versione, const char* id = "\"m\"") {
    std::string riga = R"({"jsonrpc":"2.0",)";
    if (id) riga += std::string("\"id\":") + id + ",";
    return riga + R"("method":")" + metodo + R"(","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":")" +
           versione + "\"}}}";
}

std::string lettere(std::size_t quante) {
    std::string testo;
    for (std::size_t i = 0; i < quante; ++i)
        testo += static_cast<char>('a' + i % 26);
    return testo;
}

struct Caso {
    const char* cosa;
    std::vector<std::string> prima; // sent first, their replies not looked at
    std::string riga;
    std::optional<json> risposta;    // none: no reply at all
    std::optional<std::string> cliente = std::nullopt;
    std::optional<std::string> versione = std::nullopt;
    std::vector<Chiamata> chiamate = {};
};

} // namespace

TEST(SessioneMCP, AnswersEveryLineAsTheProtocolSays) {
    const std::string lunghissimo = lettere(200);
    const std::string cento = lettere(100);
    const std::string nientePiuDi80 = lettere(80);
    const std::vector<Caso> casi{
        {"an empty batch", {}, "[]", errore(nullptr, -32600, "Batch requests are not supported")},
        {"a batch of one", {}, "[{}]", errore(nullptr, -32600, "Batch requests are not supported")},
        {"a batch of requests is not run, not even in part", {}, R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         errore(nullptr, -32600, "Batch requests are not supported")},
        {"not JSON", {}, "{", errore(nullptr, -32700, "Parse error")},
        {"an empty line", {}, "", errore(nullptr, -32700, "Parse error")},
        {"a text at the top", {}, R"("x")", errore(nullptr, -32600, "Invalid Request")},
        {"a number at the top", {}, "7", errore(nullptr, -32600, "Invalid Request")},
        {"ping without an id is a notification", {}, R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {"ping with 7", {}, R"({"jsonrpc":"2.0","id":7,"method":"ping"})", successo(7, json::object())},
        {"a Boolean id counts as absent", {}, R"({"jsonrpc":"2.0","id":true,"method":"ping"})", std::nullopt},
        {"a text id is echoed", {}, R"({"jsonrpc":"2.0","id":"a","method":"ping"})", successo("a", json::object())},
        {"a real id is echoed", {}, R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", successo(1.5, json::object())},
        {"a null id counts as absent", {}, R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::nullopt},
        {"an object id counts as absent", {}, R"({"jsonrpc":"2.0","id":{},"method":"ping"})", std::nullopt},
        {"a client's result", {}, R"({"jsonrpc":"2.0","id":1,"result":{}})", std::nullopt},
        {"a client's error", {}, R"({"jsonrpc":"2.0","id":1,"error":{}})", std::nullopt},
        {"neither a method nor an answer", {}, R"({"jsonrpc":"2.0","id":1})", errore(1, -32600, "Invalid Request")},
        {"a method that is no text", {}, R"({"id":2,"method":5})", errore(2, -32600, "Invalid Request")},
        {"jsonrpc is not checked", {}, R"({"jsonrpc":"1.0","id":4,"method":"ping"})", successo(4, json::object())},
        {"initialize with a version it knows", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         inizializzato(1, "2025-06-18"), std::nullopt, "2025-06-18"},
        {"initialize with the recent version", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2026-07-28"}})",
         inizializzato(1, "2025-11-25"), std::nullopt, "2025-11-25"},
        {"initialize with an unknown version", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
         inizializzato(1, "2025-11-25"), std::nullopt, "2025-11-25"},
        {"initialize without a version", {}, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
         inizializzato(1, "2025-11-25"), std::nullopt, "2025-11-25"},
        {"initialize with a number for a version", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
         inizializzato(1, "2025-11-25"), std::nullopt, "2025-11-25"},
        {"a second initialize overwrites the version",
         {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"},
         R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         inizializzato(2, "2024-11-05"), std::nullopt, "2024-11-05"},
        {"initialize named versioned has no resultType", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
         R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
         inizializzato(1, "2025-03-26"), std::nullopt, "2025-03-26"},
        {"server/discover before any initialize", {}, R"({"jsonrpc":"2.0","id":5,"method":"server/discover"})",
         successo(5, {{"resultType", "complete"},
                      {"supportedVersions", supportate},
                      {"capabilities", {{"tools", {{"listChanged", true}}}}},
                      {"_meta",
                       {{"io.modelcontextprotocol/serverInfo",
                         {{"name", "orvanto"}, {"title", "Orvanto"}, {"version", versioneApp}}}}},
                      {"instructions", SessioneMCP::istruzioni(versioneApp)}}),
         std::nullopt, std::nullopt},
        {"a versioned ping", {}, meta("ping", "2026-07-28"), successo("m", {{"resultType", "complete"}})},
        {"a ping versioned with an older supported version", {}, meta("ping", "2024-11-05"),
         successo("m", {{"resultType", "complete"}})},
        {"a versioned tools/list", {}, meta("tools/list", "2026-07-28"),
         successo("m", {{"tools", SessioneMCP::elencoAttrezzi()}, {"resultType", "complete"}})},
        {"tools/list unversioned, paging ignored", {},
         R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"cursor":"x"}})",
         successo(6, {{"tools", SessioneMCP::elencoAttrezzi()}})},
        {"a ping with an unsupported version", {}, meta("ping", "2020-01-01"),
         nonSupportata("2020-01-01")},
        {"tools/list with an unsupported version", {}, meta("tools/list", "2020-01-01"),
         nonSupportata("2020-01-01")},
        {"an unsupported version on a notification", {}, meta("ping", "2020-01-01", nullptr), std::nullopt},
        {"a notification's metadata names the client", {},
         R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{"_meta":)"
         R"({"io.modelcontextprotocol/clientInfo":{"name":"Claude"}}}})",
         std::nullopt, "Claude"},
        {"initialize sent as a notification", {},
         R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"X"}}})",
         std::nullopt, std::nullopt, std::nullopt},
        {"tools/call sent as a notification", {}, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"eco"}})",
         std::nullopt},
        {"an unknown method", {}, R"({"jsonrpc":"2.0","id":8,"method":"Ping"})", errore(8, -32601, "Method not found")},
        {"params 5 is taken as empty", {}, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":5})",
         inizializzato(1, "2025-11-25"), std::nullopt, "2025-11-25"},
        {"params [] is taken as empty", {}, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":[]})",
         errore(9, -32602, "Missing tool name")},
        {"arguments 5 are taken as empty", {}, chiamata("eco", R"(,"arguments":5)"),
         esitoAttrezzo(3, "Fatto.", {{"argomenti", json::object()}}, false), std::nullopt, std::nullopt,
         {{"?", "eco", true}}},
        {"arguments go to the provider as they came", {}, chiamata("eco", R"(,"arguments":{"a":[1,"\u202e"]})"),
         esitoAttrezzo(3, "Fatto.", {{"argomenti", {{"a", {1, "\u202e"}}}}}, false), std::nullopt, std::nullopt,
         {{"?", "eco", true}}},
        {"a tool name that is no text", {}, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":5}})",
         errore(3, -32602, "Missing tool name")},
        {"an unknown tool's long name is cut to 80", {}, chiamata(lunghissimo),
         errore(3, -32602, "Unknown tool: " + nientePiuDi80)},
        {"an unknown tool's name loses its tab and bidi override", {}, chiamata(R"(a\tb\u202ec)"),
         errore(3, -32602, "Unknown tool: abc")},
        {"a failed tool is a result with isError", {}, chiamata("rifiuta"),
         esitoAttrezzo(3, "No.", {{"result", "declined"}}, true), std::nullopt, std::nullopt, {{"?", "rifiuta", false}}},
        {"the sentence replaces the provider's summary", {}, chiamata("riassunto"),
         esitoAttrezzo(3, "Nuovo.", {{"n", 1}}, false), std::nullopt, std::nullopt, {{"?", "riassunto", true}}},
        {"a versioned tool result", {},
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"eco",)"
         R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
         [] {
             auto r = esitoAttrezzo(3, "Fatto.", {{"argomenti", json::object()}}, false);
             r["result"]["resultType"] = "complete";
             return r;
         }(),
         std::nullopt, std::nullopt, {{"?", "eco", true}}},
        {"data holding NaN", {}, chiamata("nan"), errore(3, -32603, "Internal error"), std::nullopt, std::nullopt,
         {{"?", "nan", true}}},
        {"data that is no map", {}, chiamata("lista"), errore(3, -32603, "Internal error"), std::nullopt, std::nullopt,
         {{"?", "lista", true}}},
        {"bad bytes in a result's texts", {}, chiamata("byte"),
         esitoAttrezzo(3, "f\xEF\xBF\xBD", {{"file", "a\xEF\xBF\xBD" "b"}}, false), std::nullopt, std::nullopt,
         {{"?", "byte", true}}},
        {"an id too large for a number is refused, never echoed as null in a success", {},
         R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", errore(nullptr, -32700, "Parse error")},
        {"a client name of 100 letters keeps 80", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":")" + cento + R"("}}})",
         inizializzato(1, "2025-11-25"), nientePiuDi80, "2025-11-25"},
        {"a client name loses its line break and tab", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Co\ndex\t 2"}}})",
         inizializzato(1, "2025-11-25"), "Codex 2", "2025-11-25"},
        {"initialize's name wins over its metadata's", {},
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Primo"},)"
         R"("_meta":{"io.modelcontextprotocol/clientInfo":{"name":"Secondo"}}}})",
         inizializzato(1, "2025-11-25"), "Primo", "2025-11-25"},
        {"the call carries the client's name",
         {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude"}}})"},
         chiamata("eco"), esitoAttrezzo(3, "Fatto.", {{"argomenti", json::object()}}, false), "Claude", "2025-11-25",
         {{"Claude", "eco", true}}},
        {"an empty client name is \"?\"",
         {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"\u200b\u0007"}}})"},
         chiamata("eco"), esitoAttrezzo(3, "Fatto.", {{"argomenti", json::object()}}, false), "", "2025-11-25",
         {{"?", "eco", true}}},
        {"bad bytes inside a string", {}, "{\"jsonrpc\":\"2.0\",\"id\":\"a\xFF\xC0z\",\"method\":\"ping\"}",
         successo("a\xEF\xBF\xBD\xEF\xBF\xBDz", json::object())},
        {"bad bytes in a client name", {},
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"A\xE2\x82\"}}}",
         inizializzato(1, "2025-11-25"), "A\xEF\xBF\xBD", "2025-11-25"},
        {"100 000 opening brackets", {}, std::string(100000, '['), errore(nullptr, -32700, "Parse error")},
        {"objects nested 100 000 deep", {},
         [] {
             std::string riga;
             for (int i = 0; i < 100000; ++i)
                 riga += R"({"a":)";
             return riga;
         }(),
         errore(nullptr, -32700, "Parse error")},
        {"64 levels still parse", {},
         R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + std::string(62, '[') + std::string(62, ']') +
             "}}",
         successo(1, json::object())},
        {"brackets inside strings do not count", {},
         R"({"jsonrpc":"2.0","id":"[[[[","method":"ping","params":{"x":")" + std::string(200, '[') + R"(\""}})",
         successo("[[[[", json::object())},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        auto attrezzi = std::make_shared<AttrezziDiProva>();
        std::vector<Chiamata> chiamate;
        const auto sessione =
            SessioneMCP::crea(attrezzi, versioneApp, [&](const std::string& c, const std::string& a, bool riuscita) {
                chiamate.push_back({c, a, riuscita});
            });
        for (const auto& riga : caso.prima)
            sessione->rispondiSubito(riga);
        chiamate.clear();
        int risposte = 0;
        std::optional<std::string> riga;
        sessione->ricevi(caso.riga, [&](std::optional<std::string> r) {
            ++risposte;
            riga = std::move(r);
        });
        EXPECT_EQ(risposte, 1);
        ASSERT_EQ(riga.has_value(), caso.risposta.has_value()) << riga.value_or("(none)");
        if (riga) {
            EXPECT_EQ(riga->find('\n'), std::string::npos);
            const json letta = json::parse(*riga, nullptr, false);
            EXPECT_EQ(letta, *caso.risposta) << *riga;
        }
        EXPECT_EQ(sessione->cliente, caso.cliente);
        EXPECT_EQ(sessione->versione, caso.versione);
        EXPECT_EQ(chiamate, caso.chiamate);
    }
}
