// The test client of the connector and the install prefix it meets the
// helper in: the build installed as a package would be, its helper spoken to
// by the client with the application absent, and the client's own judgement
// of replies.

#include "support/ClienteMCP.hpp"
#include "support/PrefissoDiProva.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace orvanto;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class ClienteMCPProva : public testing::Test {
protected:
    static void SetUpTestSuite() { prefisso_ = new PrefissoDiProva(ORVANTO_BUILD_DIR, CMAKE_COMMAND); }
    static void TearDownTestSuite() {
        delete prefisso_;
        prefisso_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(prefisso_->ready()) << prefisso_->failure(); }

    // A user with no settings: the helper answers alone.
    std::vector<std::string> ambiente() const {
        std::vector<std::string> variabili;
        for (const char* cartella : {"home", "config", "run"}) fs::create_directories(utente_.path() / cartella);
        ::chmod((utente_.path() / "run").c_str(), 0700);
        variabili = {"HOME=" + (utente_.path() / "home").string(),
                     "XDG_CONFIG_HOME=" + (utente_.path() / "config").string(),
                     "XDG_RUNTIME_DIR=" + (utente_.path() / "run").string(), "PATH=/usr/bin:/bin",
                     "LANG=en_US.UTF-8"};
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* valore = std::getenv(sanitizer)) variabili.push_back(std::string(sanitizer) + "=" + valore);
        return variabili;
    }

    static PrefissoDiProva* prefisso_;
    TemporaryFolder utente_;
};

PrefissoDiProva* ClienteMCPProva::prefisso_ = nullptr;

TEST_F(ClienteMCPProva, IlPrefissoHaIProgrammiFuoriDallaBuildENessunoScriveAParteIlProprietario) {
    const auto& p = *prefisso_;
    EXPECT_FALSE(p.path().native().starts_with(fs::path(ORVANTO_BUILD_DIR).native()));
    EXPECT_TRUE(fs::is_regular_file(p.path() / "share/orvanto/version"));
    for (fs::path cartella = p.mcp(); cartella != cartella.parent_path(); cartella = cartella.parent_path()) {
        if (!cartella.native().starts_with(p.path().native())) break;
        struct stat info{};
        ASSERT_EQ(::stat(cartella.c_str(), &info), 0) << cartella;
        EXPECT_EQ(info.st_uid, ::getuid()) << cartella;
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u) << cartella;
    }
    ClienteMCP cliente({}, p.mcp(), ambiente());
    const json inizio = cliente.inizializza();
    EXPECT_EQ(inizio["result"]["serverInfo"]["version"].get<std::string>() + "\n",
              readFile(p.path() / "share/orvanto/version"))
        << "the installed helper reads the installed version";
}

TEST_F(ClienteMCPProva, StrettaDiManoIdCrescentiRisposteTenuteETrascrizione) {
    ClienteMCP cliente({}, prefisso_->mcp(), ambiente(), "prova-cliente");
    ASSERT_TRUE(cliente.avviato());
    const json inizio = cliente.inizializza("2025-06-18");
    EXPECT_EQ(ClienteMCP::formaNonValida(inizio, "initialize"), "");
    EXPECT_EQ(inizio["id"], 1);
    EXPECT_EQ(inizio["result"]["protocolVersion"], "2025-06-18");

    // Two requests; the second's reply asked for first, the first's kept.
    const auto lista = cliente.richiedi("tools/list");
    const auto stato = cliente.chiama("get_status");
    EXPECT_EQ(lista, 2);
    EXPECT_EQ(stato, 3);
    const json chiamata = cliente.risposta(stato);
    EXPECT_EQ(ClienteMCP::formaNonValida(chiamata, "tools/call"), "") << chiamata;
    EXPECT_EQ(chiamata["result"]["isError"], true) << "nobody is there";
    const json elenco = cliente.risposta(lista);
    EXPECT_EQ(ClienteMCP::formaNonValida(elenco, "tools/list"), "");
    EXPECT_EQ(elenco["result"]["tools"].size(), 28u);
    const auto schemi = ClienteMCP::schemiNonValidi(elenco["result"]["tools"]);
    if (schemi.impossibile.empty()) EXPECT_TRUE(schemi.errori.empty()) << testing::PrintToString(schemi.errori);

    // A notification gets nothing; a reply then comes in its time.
    cliente.notifica("notifications/cancelled", {{"requestId", 99}});
    EXPECT_TRUE(cliente.silenzio(300ms));
    EXPECT_EQ(cliente.chiedi("ping")["id"], 4);
    EXPECT_TRUE(cliente.notifiche().empty());

    const std::string trascrizione = cliente.trascrizione();
    EXPECT_NE(trascrizione.find(R"( > {"jsonrpc":"2.0","method":"notifications/initialized"})"), std::string::npos)
        << trascrizione;
    EXPECT_NE(trascrizione.find(R"("name":"prova-cliente")"), std::string::npos);
    std::size_t inviate = 0, ricevute = 0;
    for (const auto& r : cliente.righe()) (r.inviata ? inviate : ricevute)++;
    EXPECT_EQ(inviate, 6u);
    EXPECT_EQ(ricevute, 4u);
    for (std::size_t i = 1; i < cliente.righe().size(); ++i)
        EXPECT_LE(cliente.righe()[i - 1].quando, cliente.righe()[i].quando);

    cliente.chiudiIngresso();
    EXPECT_EQ(cliente.fine(), 0);
    EXPECT_EQ(cliente.errori(), "");
}

TEST_F(ClienteMCPProva, UnaRigaLungaVaIntera) {
    ClienteMCP cliente({}, prefisso_->mcp(), ambiente());
    cliente.inizializza();
    // Past the pipe's buffer: written whole, answered.
    const std::string lunga(200000, 'x');
    const json risposta = cliente.attrezzo("read_guide", {{"search", lunga}});
    EXPECT_FALSE(risposta.is_null()) << cliente.trascrizione();
    EXPECT_NE(cliente.trascrizione().find(" bytes)\n"), std::string::npos) << "a long line is cut in the transcript";
}

TEST(ClienteMCPForma, GiudicaLeRisposteComeUnCliente) {
    const json testo = {{"type", "text"}, {"text", "ok"}};
    const json strumento = {{"name", "t"}, {"inputSchema", {{"type", "object"}}}};
    struct Caso {
        const char* metodo;
        json risposta;
        bool valida;
    };
    const auto esito = [](json r) { return json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", std::move(r)}}; };
    const std::vector<Caso> casi{
        {"ping", esito(json::object()), true},
        {"ping", esito({{"resultType", "complete"}}), true},
        {"ping", esito({{"resultType", "partial"}}), false},
        {"ping", {{"jsonrpc", "2.0"}, {"id", 1}}, false},
        {"ping", {{"jsonrpc", "1.0"}, {"id", 1}, {"result", json::object()}}, false},
        {"ping", {{"jsonrpc", "2.0"}, {"id", true}, {"result", json::object()}}, false},
        {"ping", {{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}, {"error", json::object()}}, false},
        {"ping", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}}, true},
        {"ping", {{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", 1.5}, {"message", "x"}}}}, false},
        {"initialize",
         esito({{"protocolVersion", "2025-11-25"}, {"capabilities", json::object()},
                {"serverInfo", {{"name", "o"}, {"version", "1"}}}}),
         true},
        {"initialize", esito({{"protocolVersion", "2025-11-25"}, {"capabilities", json::object()}}), false},
        {"server/discover", esito({{"supportedVersions", {"a", 2}}, {"capabilities", json::object()}}), false},
        {"tools/list", esito({{"tools", {strumento}}}), true},
        {"tools/list", esito({{"tools", {{{"name", "t"}, {"inputSchema", {{"type", "string"}}}}}}}), false},
        {"tools/call", esito({{"content", {testo}}, {"structuredContent", json::object()}, {"isError", false}}), true},
        {"tools/call", esito({{"content", {testo}}, {"structuredContent", json::object()}}), false},
        {"tools/call", esito({{"content", json::array()}, {"structuredContent", json::object()}, {"isError", true}}),
         false},
        {"tools/call", esito({{"content", {testo}}, {"structuredContent", "x"}, {"isError", true}}), false},
    };
    for (const auto& c : casi)
        EXPECT_EQ(ClienteMCP::formaNonValida(c.risposta, c.metodo).empty(), c.valida) << c.metodo << " " << c.risposta;
}

TEST(ClienteMCPForma, UnoSchemaNonValidoSiVede) {
    const json attrezzi = {{{"name", "buono"}, {"inputSchema", {{"type", "object"}}}},
                           {{"name", "cattivo"}, {"inputSchema", {{"type", "object"}, {"minProperties", -1}}}}};
    const auto giudizio = ClienteMCP::schemiNonValidi(attrezzi);
    if (!giudizio.impossibile.empty()) GTEST_SKIP() << giudizio.impossibile;
    EXPECT_EQ(giudizio.errori.size(), 1u);
    EXPECT_TRUE(giudizio.errori.contains("cattivo"));
}

} // namespace
