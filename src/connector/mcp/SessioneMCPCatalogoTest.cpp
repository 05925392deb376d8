#include "connector/mcp/SessioneMCP.hpp"

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

using namespace orvanto;
using nlohmann::json;

namespace {

std::vector<std::string> nomi(const json& attrezzi) {
    std::vector<std::string> tutti;
    for (const auto& attrezzo : attrezzi)
        tutti.push_back(attrezzo.at("name"));
    return tutti;
}

const json& attrezzo(const std::string& nome) {
    for (const auto& a : SessioneMCP::elencoAttrezzi())
        if (a.at("name") == nome) return a;
    throw std::out_of_range(nome);
}

const std::vector<std::string> lettura{"get_status", "list_macs",    "list_mirror_devices", "read_log",
                                       "diagnose",   "get_settings", "read_guide"};
const std::vector<std::string> azioni{
    "extend_screen", "stop_screen",     "transfer_on",        "transfer_off",         "control_on",
    "control_off",   "return_to_this_mac", "stop_control",    "send_files",           "control_mac",
    "start_mirror",  "stop_mirror",     "prepare_tindro",     "set_arrival_folder",   "show_arrival_folder",
    "set_corner_widget", "set_exit_edge", "open_guide",       "start_diagnostic_log", "stop_diagnostic_log",
    "prepare_support_email"};

} // namespace

TEST(SessioneMCPCatalogo, ListsTheReadToolsThenTheActionToolsInOrder) {
    const auto& tutti = SessioneMCP::elencoAttrezzi();
    std::vector<std::string> attesi = lettura;
    attesi.insert(attesi.end(), azioni.begin(), azioni.end());
    EXPECT_EQ(nomi(tutti), attesi);
    EXPECT_EQ(tutti.front()["name"], "get_status");
    EXPECT_EQ(tutti.back()["name"], "prepare_support_email");

    EXPECT_EQ(nomi(SessioneMCP::attrezziAzione()), azioni);
    const std::set<std::string, std::less<>> insieme(azioni.begin(), azioni.end());
    EXPECT_EQ(SessioneMCP::nomiAzioni(), insieme);
    EXPECT_FALSE(SessioneMCP::nomiAzioni().contains("become_monitor"));
    EXPECT_FALSE(SessioneMCP::nomiAzioni().contains("get_status"));
    // The helper keeps the read tools whole, annotations included.
    EXPECT_EQ(SessioneMCP::attrezziInSolaLettura(), json(std::vector<json>(tutti.begin(), tutti.begin() + 7)));
}

TEST(SessioneMCPCatalogo, EveryToolHasItsFiveMembersAndTheHintsOfItsKind) {
    std::vector<std::string> nonIdempotenti;
    for (const auto& a : SessioneMCP::elencoAttrezzi()) {
        const std::string nome = a.at("name");
        SCOPED_TRACE(nome);
        EXPECT_EQ(a.size(), 5u);
        for (const char* membro : {"name", "title", "description", "inputSchema", "annotations"})
            EXPECT_TRUE(a.contains(membro)) << membro;
        const bool sola = SessioneMCP::nomiAzioni().count(nome) == 0;
        const json& note = a.at("annotations");
        EXPECT_EQ(note.size(), 4u);
        EXPECT_EQ(note.at("readOnlyHint"), sola);
        EXPECT_EQ(note.at("destructiveHint"), false);
        EXPECT_EQ(note.at("openWorldHint"), false);
        if (!note.at("idempotentHint").get<bool>()) nonIdempotenti.push_back(nome);
        if (!sola) EXPECT_EQ(note, SessioneMCP::annotazioni(note.at("idempotentHint")));
        const json& schema = a.at("inputSchema");
        EXPECT_EQ(schema.at("type"), "object");
        EXPECT_TRUE(schema.at("properties").is_object());
        EXPECT_EQ(schema.at("additionalProperties"), false);
    }
    EXPECT_EQ(nonIdempotenti, (std::vector<std::string>{"send_files", "prepare_support_email"}));
    EXPECT_EQ(attrezzo("stop_screen")["inputSchema"].dump(),
              R"({"additionalProperties":false,"properties":{},"type":"object"})");
}

TEST(SessioneMCPCatalogo, NumbersOfTheSchemasStayIntegers) {
    const json& righe = attrezzo("read_log")["inputSchema"]["properties"]["lines"];
    for (const char* chiave : {"minimum", "maximum", "default"})
        EXPECT_TRUE(righe.at(chiave).is_number_integer()) << chiave;
    const json& percorsi = attrezzo("send_files")["inputSchema"]["properties"]["paths"];
    EXPECT_TRUE(percorsi.at("minItems").is_number_integer());
    EXPECT_TRUE(percorsi.at("maxItems").is_number_integer());
    EXPECT_TRUE(attrezzo("read_guide")["inputSchema"]["properties"]["search"].at("maxLength").is_number_integer());
    EXPECT_EQ(attrezzo("read_log")["inputSchema"].dump().find(".0"), std::string::npos);
}

TEST(SessioneMCPCatalogo, TextsNameThisPlatformNotAnother) {
    // The other platform's machine, file browser, voice assistant, menu bar
    // and key symbols.
    const std::regex estranee(R"(\bMacs?\b|macOS|Finder|Siri|Shortcuts|iCloud|menu bar|⌘|⌃|⌥|⇧)");
    std::vector<std::string> testi{SessioneMCP::istruzioni("1.0")};
    for (const auto& a : SessioneMCP::elencoAttrezzi()) {
        testi.push_back(a.at("title"));
        testi.push_back(a.at("description"));
        for (const auto& [nome, parametro] : a.at("inputSchema").at("properties").items())
            testi.push_back(parametro.value("description", ""));
    }
    for (const auto& testo : testi)
        EXPECT_FALSE(std::regex_search(testo, estranee)) << testo;
}

TEST(SessioneMCPCatalogo, TheInstructionsNameTheVersionAndTheMaker) {
    const std::string testo = SessioneMCP::istruzioni("4.5.6");
    EXPECT_EQ(testo.rfind("Orvanto 4.5.6, the local server of the Orvanto application on this computer.\nMade by ", 0),
              0u)
        << testo;
    EXPECT_NE(testo.find("read_guide"), std::string::npos);
}

// Every schema checked against the JSON Schema 2020-12 metaschema, and sample
// arguments judged as a client's validator would, by Debian's python3-jsonschema.
TEST(SessioneMCPCatalogo, SchemasHoldUnderJSONSchema202012AndJudgeArgumentsAsAClientWould) {
    struct Campione {
        std::string attrezzo;
        json argomenti;
        bool valido;
    };
    const auto percorsi = [](std::size_t quanti) { return json{{"paths", std::vector<std::string>(quanti, "/a")}}; };
    std::vector<Campione> campioni{
        {"send_files", percorsi(0), false},
        {"send_files", percorsi(1), true},
        {"send_files", percorsi(100), true},
        {"send_files", percorsi(101), false},
        {"send_files", {{"to", "Studio"}}, false},
        {"send_files", {{"paths", {5}}}, false},
        {"read_log", {{"lines", 0}}, false},
        {"read_log", {{"lines", 1}}, true},
        {"read_log", {{"lines", 200}, {"feature", "mirror"}}, true},
        {"read_log", {{"lines", 201}}, false},
        {"read_log", {{"lines", 2.5}}, false},
        {"read_log", {{"feature", "everything"}}, false},
        {"set_corner_widget", json::object(), false},
        {"set_corner_widget", {{"corner", "middle"}}, false},
        {"read_guide", {{"search", std::string(200, 'a')}}, true},
        {"read_guide", {{"search", std::string(201, 'a')}}, false},
        {"read_guide", {{"section", "guida"}}, false},
        {"open_guide", {{"topic", "x"}}, false},
        {"set_exit_edge", {{"edge", "top"}}, false},
        {"prepare_tindro", {{"eject", "yes"}}, false},
    };
    // What each tool takes at the least; the same with one member more is refused.
    const std::map<std::string, json> minimi{
        {"send_files", percorsi(1)},        {"control_mac", {{"name", "Studio"}}},
        {"set_arrival_folder", {{"folder", "default"}}}, {"set_corner_widget", {{"on", true}}},
        {"set_exit_edge", {{"edge", "left"}}}, {"open_guide", {{"section", "mirror"}}},
    };
    for (const auto& a : SessioneMCP::elencoAttrezzi()) {
        const std::string nome = a.at("name");
        const auto minimo = minimi.find(nome);
        json argomenti = minimo == minimi.end() ? json::object() : minimo->second;
        campioni.push_back({nome, argomenti, true});
        argomenti["unexpected"] = 1;
        campioni.push_back({nome, argomenti, false});
    }

    json prova{{"tools", SessioneMCP::elencoAttrezzi()}, {"samples", json::array()}};
    for (const auto& c : campioni)
        prova["samples"].push_back({c.attrezzo, c.argomenti});
    TemporaryFolder cartella;
    cartella.write("prova.json", prova.dump());
    const std::string script = R"(
import json, sys
from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError
prova = json.load(open(sys.argv[1]))
schemi = {t["name"]: t["inputSchema"] for t in prova["tools"]}
errori = {}
for nome, schema in schemi.items():
    try:
        Draft202012Validator.check_schema(schema)
    except SchemaError as e:
        errori[nome] = e.message
giudizi = [Draft202012Validator(schemi[nome]).is_valid(argomenti) for nome, argomenti in prova["samples"]]
print(json.dumps({"schema_errors": errori, "valid": giudizi}))
)";
    std::string uscita;
    // Debian's interpreter: the one scripts/deps gives the validator to.
    ASSERT_EQ(runChild({"/usr/bin/python3", "-c", script, (cartella.path() / "prova.json").string()}, &uscita), 0)
        << uscita;
    const json esito = json::parse(uscita);
    EXPECT_EQ(esito["schema_errors"], json::object());
    ASSERT_EQ(esito["valid"].size(), campioni.size());
    for (std::size_t i = 0; i < campioni.size(); ++i)
        EXPECT_EQ(esito["valid"][i], campioni[i].valido) << campioni[i].attrezzo << " " << campioni[i].argomenti;
}
